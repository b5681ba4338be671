// The one exception base of the class library: every error the library or
// the program raises carries a message meant for the user, and the system's
// error number when a system call failed.
#pragma once

#include <cstring>
#include <exception>
#include <locale.h>
#include <string>
#include <system_error>
#include <utility>

class Exception : public std::exception {
public:
    explicit Exception(std::string message, int error = 0) : Message(std::move(message)), Error(error) {}
    const char* what() const noexcept override { return Message.c_str(); }

    // Why the call failed, in the system's words; empty when no call failed.
    // In English, as the messages are, unless the program chose a language.
    virtual std::string Reason() const {
        if (Error == 0) return {};
        const locale_t lingua = Lingua();
        return lingua ? ::strerror_l(Error, lingua) : std::generic_category().message(Error);
    }
    // The locale whose language Reason speaks from now on (a null one is
    // ignored): for a program whose messages are in its user's language.
    static void LinguaDeiMotivi(locale_t lingua) {
        if (lingua) Lingua() = lingua;
    }

    std::string Message;  // the same whatever the cause, for code that compares it
    int Error = 0;        // errno of the failing call, 0 when none

private:
    static locale_t& Lingua() {
        static locale_t lingua = ::newlocale(LC_ALL_MASK, "C", locale_t{});
        return lingua;
    }

protected:
    // Set by a kind whose message already says the reason, so that it is not said twice.
    bool ReasonInMessage = false;

    friend std::string MessaggioConMotivo(const std::exception& E);
};

// What the user reads: the message, then the reason when there is one
// ("Stream write error: No space left on device"); what() for any other exception.
inline std::string MessaggioConMotivo(const std::exception& E) {
    const auto* errore = dynamic_cast<const Exception*>(&E);
    if (!errore || errore->ReasonInMessage) return E.what();
    const std::string motivo = errore->Reason();
    return motivo.empty() ? errore->Message : errore->Message + ": " + motivo;
}
