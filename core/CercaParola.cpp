// The word search over a block of records, plain and with vector instructions.
#include "core/CercaParola.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

std::size_t CercaSemplice(const RecordMemoria* Record, std::size_t Quanti, std::string_view Parola,
                          std::uint32_t* Trovati) {
    std::size_t trovati = 0;
    for (std::size_t k = 0; k < Quanti; ++k)
        if (ContieneParola(Record[k].TestoDomanda(), Parola)) Trovati[trovati++] = static_cast<std::uint32_t>(k);
    return trovati;
}

#if defined(__x86_64__) && defined(__GNUC__)
namespace {

// Whether one of the starts in Inizi (bit i: Gruppo + i) holds Parola whole;
// the starts past the last one that fits in Testo do not count.
bool InteraTra(std::string_view testo, std::string_view parola, std::size_t gruppo, unsigned inizi) {
    const std::size_t ultimoInizio = testo.size() - parola.size();
    if (ultimoInizio - gruppo < 31) inizi &= (2u << (ultimoInizio - gruppo)) - 1;
    for (; inizi != 0; inizi &= inizi - 1)
        if (ParolaIntera(testo, gruppo + static_cast<std::size_t>(__builtin_ctz(inizi)), parola)) return true;
    return false;
}

// The one loop of the vector searches: for each record, Largo starts at a
// time, Inizi(qui) giving the starts (bit i: qui + i) where the word's first
// and last bytes are both in place, before the rest is compared. The
// furthest load ends by the record's byte 92, whatever the lengths.
template <std::size_t Largo, class F>
std::size_t CercaAGruppi(const RecordMemoria* Record, std::size_t Quanti, std::string_view Parola,
                         std::uint32_t* Trovati, F&& Inizi) {
    std::size_t trovati = 0;
    for (std::size_t k = 0; k < Quanti; ++k) {
        const std::string_view testo = Record[k].TestoDomanda();
        for (std::size_t gruppo = 0; gruppo + Parola.size() <= testo.size(); gruppo += Largo) {
            if (InteraTra(testo, Parola, gruppo, Inizi(Record[k].Domanda + gruppo))) {
                Trovati[trovati++] = static_cast<std::uint32_t>(k);
                break;
            }
        }
    }
    return trovati;
}

}  // namespace

// Each search is flattened, so that the loop and its comparison become one
// function built for its own instructions (a lambda takes no instruction
// set from the function around it: the AVX2 one names its own).
[[gnu::flatten]] std::size_t CercaSse2(const RecordMemoria* Record, std::size_t Quanti, std::string_view Parola,
                                       std::uint32_t* Trovati) {
    const __m128i primo = _mm_set1_epi8(Parola.front()), ultimo = _mm_set1_epi8(Parola.back());
    const std::size_t dopo = Parola.size() - 1;
    return CercaAGruppi<16>(Record, Quanti, Parola, Trovati, [&](const char* qui) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(qui));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(qui + dopo));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, primo), _mm_cmpeq_epi8(b, ultimo))));
    });
}

[[gnu::target("avx2"), gnu::flatten]] std::size_t CercaAvx2(const RecordMemoria* Record, std::size_t Quanti,
                                                            std::string_view Parola, std::uint32_t* Trovati) {
    const __m256i primo = _mm256_set1_epi8(Parola.front()), ultimo = _mm256_set1_epi8(Parola.back());
    const std::size_t dopo = Parola.size() - 1;
    return CercaAGruppi<32>(Record, Quanti, Parola, Trovati, [&](const char* qui) __attribute__((target("avx2"))) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(qui));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(qui + dopo));
        return static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, primo), _mm256_cmpeq_epi8(b, ultimo))));
    });
}
#endif

FunzioneCerca CercaMigliore() {
#if defined(__x86_64__) && defined(__GNUC__)
    return __builtin_cpu_supports("avx2") ? CercaAvx2 : CercaSse2;
#else
    return CercaSemplice;
#endif
}
