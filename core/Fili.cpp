// The threads' one owner, and the CPUs this process may use.
#include "core/Fili.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <fstream>
#include <system_error>

#include <sched.h>

namespace {

// The number that is the whole of Testo; -1 for anything else ("max", "").
long long Numero(std::string_view testo) {
    long long n = -1;
    const auto [fine, errore] = std::from_chars(testo.data(), testo.data() + testo.size(), n);
    return errore == std::errc() && fine == testo.data() + testo.size() ? n : -1;
}

// The CPUs a quota of Quota microseconds in every Periodo allows, rounded
// up; 0 for no quota.
unsigned CpuPer(long long quota, long long periodo) {
    if (quota <= 0 || periodo <= 0) return 0;
    const long long cpu = quota / periodo + (quota % periodo != 0);
    return static_cast<unsigned>(std::min<long long>(cpu, UINT_MAX));
}

// The smallest quota Leggi finds on the cgroup at Percorso under Radice or
// on one above it; 0 for none. Without a cgroup namespace the path is the
// host's, and the cgroup mounted at Radice may be the process's own: so
// the walk ends at Radice itself.
template <class Leggi>
unsigned QuotaRisalendo(const std::string& radice, std::string percorso, Leggi&& leggi) {
    unsigned minima = 0;
    while (!percorso.empty() && percorso.back() == '/') percorso.pop_back();
    for (;;) {
        const unsigned qui = leggi(radice + percorso);
        if (qui > 0 && (minima == 0 || qui < minima)) minima = qui;
        if (percorso.empty()) return minima;
        percorso.erase(std::min(percorso.find_last_of('/'), percorso.size()));
    }
}

std::string PrimaRigaDelFile(const std::string& file) {
    std::ifstream in(file);
    std::string riga;
    std::getline(in, riga);
    return riga;
}

}  // namespace

unsigned CpuDellaMaschera() {
    // Past the default set's 1024 CPUs the call wants a larger mask.
    for (int cpu = 1024; cpu <= 1 << 16; cpu *= 2) {
        cpu_set_t* maschera = CPU_ALLOC(cpu);
        if (!maschera) return 0;
        const std::size_t dimensione = CPU_ALLOC_SIZE(cpu);
        CPU_ZERO_S(dimensione, maschera);
        const int esito = sched_getaffinity(0, dimensione, maschera);
        const int motivo = errno;
        const int contati = esito == 0 ? CPU_COUNT_S(dimensione, maschera) : 0;
        CPU_FREE(maschera);
        if (esito == 0) return static_cast<unsigned>(contati);
        if (motivo != EINVAL) return 0;
    }
    return 0;
}

unsigned CpuDellaQuota(std::string_view gruppi, const std::function<std::string(const std::string&)>& primaRiga) {
    unsigned minima = 0;
    const auto tieni = [&](unsigned cpu) {
        if (cpu > 0 && (minima == 0 || cpu < minima)) minima = cpu;
    };
    while (!gruppi.empty()) {
        const std::size_t a_capo = std::min(gruppi.find('\n'), gruppi.size());
        const std::string_view riga = gruppi.substr(0, a_capo);
        gruppi.remove_prefix(std::min(a_capo + 1, gruppi.size()));
        // "ID:CONTROLLERS:PATH"; the path itself may hold colons.
        const std::size_t primo = riga.find(':');
        const std::size_t secondo = primo == std::string_view::npos ? primo : riga.find(':', primo + 1);
        if (secondo == std::string_view::npos) continue;
        const std::string_view controllori = riga.substr(primo + 1, secondo - primo - 1);
        const std::string percorso(riga.substr(secondo + 1));
        if (controllori.empty()) {
            // The unified hierarchy: "max 100000" for none, or "200000 100000".
            tieni(QuotaRisalendo("/sys/fs/cgroup", percorso, [&](const std::string& cartella) {
                const std::string valori = primaRiga(cartella + "/cpu.max");
                const std::size_t spazio = valori.find(' ');
                if (spazio == std::string::npos) return 0u;
                return CpuPer(Numero(std::string_view(valori).substr(0, spazio)),
                              Numero(std::string_view(valori).substr(spazio + 1)));
            }));
            continue;
        }
        bool cpu = false;
        for (std::string_view nomi = controllori; !nomi.empty();) {
            const std::size_t virgola = std::min(nomi.find(','), nomi.size());
            cpu = cpu || nomi.substr(0, virgola) == "cpu";
            nomi.remove_prefix(std::min(virgola + 1, nomi.size()));
        }
        if (!cpu) continue;
        // The first version: -1 for none.
        for (const char* radice : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpuacct,cpu"}) {
            tieni(QuotaRisalendo(radice, percorso, [&](const std::string& cartella) {
                return CpuPer(Numero(primaRiga(cartella + "/cpu.cfs_quota_us")),
                              Numero(primaRiga(cartella + "/cpu.cfs_period_us")));
            }));
        }
    }
    return minima;
}

unsigned CpuUsabili() {
    static const unsigned cpu = [] {
        unsigned n = CpuDellaMaschera();
        if (n == 0) n = std::max(1u, std::thread::hardware_concurrency());
        std::ifstream file("/proc/self/cgroup");
        const std::string gruppi{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        const unsigned quota = CpuDellaQuota(gruppi, PrimaRigaDelFile);
        if (quota > 0) n = std::min(n, quota);
        return std::max(1u, n);
    }();
    return cpu;
}

std::size_t Fili::Avvia(std::size_t quanti, const std::function<void(std::size_t)>& lavoro) {
    Partiti.reserve(Partiti.size() + quanti);  // no reallocation can fail once a thread runs
    std::size_t partiti = 0;
    try {
        for (; partiti < quanti; ++partiti) Partiti.emplace_back(lavoro, partiti);
    } catch (const std::system_error&) {
        // The system gave no more: the caller does the rest.
    }
    return partiti;
}

bool Fili::Avvia(std::function<void()> lavoro) {
    Partiti.reserve(Partiti.size() + 1);
    try {
        Partiti.emplace_back(std::move(lavoro));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void Fili::Aspetta() {
    for (std::thread& filo : Partiti) filo.join();
    Partiti.clear();
}
