// The threads' one owner, and the CPUs this process may use.
#include "core/Fili.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include <sched.h>

namespace {

// The CPUs of the affinity mask; 0 when it cannot be read.
unsigned CpuDellaMaschera() {
    // A mask larger than the default set, for machines of over 1024 CPUs.
    for (int cpu = 1024; cpu <= 1 << 16; cpu *= 2) {
        cpu_set_t* maschera = CPU_ALLOC(cpu);
        if (!maschera) return 0;
        const std::size_t dimensione = CPU_ALLOC_SIZE(cpu);
        CPU_ZERO_S(dimensione, maschera);
        const int esito = sched_getaffinity(0, dimensione, maschera);
        const int contati = esito == 0 ? CPU_COUNT_S(dimensione, maschera) : 0;
        CPU_FREE(maschera);
        if (esito == 0) return static_cast<unsigned>(contati);
        if (errno != EINVAL) return 0;
    }
    return 0;
}

std::string Riga(const std::string& file) {
    std::ifstream in(file);
    std::string riga;
    std::getline(in, riga);
    return riga;
}

// The CPUs a quota of Quota microseconds in every Periodo allows, rounded
// up; 0 for no quota.
unsigned CpuDellaQuota(long long quota, long long periodo) {
    if (quota <= 0 || periodo <= 0) return 0;
    return static_cast<unsigned>(std::max<long long>(1, (quota + periodo - 1) / periodo));
}

// The smallest quota set on the cgroup at Percorso under Radice or on one
// above it; 0 for none.
template <class Leggi>
unsigned QuotaRisalendo(const std::string& radice, std::string percorso, Leggi&& leggi) {
    unsigned minima = 0;
    for (;;) {
        const unsigned qui = leggi(radice + percorso);
        if (qui > 0 && (minima == 0 || qui < minima)) minima = qui;
        if (percorso.empty() || percorso == "/") return minima;
        const std::size_t barra = percorso.find_last_of('/');
        percorso = barra == 0 || barra == std::string::npos ? "/" : percorso.substr(0, barra);
    }
}

// The CPUs the cgroup's quota allows; 0 where none is set or none can be read.
unsigned CpuDelCgroup() {
    std::ifstream gruppi("/proc/self/cgroup");
    unsigned minima = 0;
    const auto tieni = [&](unsigned cpu) {
        if (cpu > 0 && (minima == 0 || cpu < minima)) minima = cpu;
    };
    for (std::string riga; std::getline(gruppi, riga);) {
        const std::size_t primo = riga.find(':'), secondo = riga.find(':', primo + 1);
        if (primo == std::string::npos || secondo == std::string::npos) continue;
        const std::string controllori = riga.substr(primo + 1, secondo - primo - 1);
        const std::string percorso = riga.substr(secondo + 1);
        if (controllori.empty()) {
            // The unified hierarchy: "max 100000", or "200000 100000".
            tieni(QuotaRisalendo("/sys/fs/cgroup", percorso, [](const std::string& cartella) {
                std::istringstream valori(Riga(cartella + "/cpu.max"));
                std::string quota;
                long long periodo = 0;
                if (!(valori >> quota >> periodo) || quota == "max") return 0u;
                return CpuDellaQuota(std::atoll(quota.c_str()), periodo);
            }));
            continue;
        }
        std::stringstream nomi(controllori);
        bool cpu = false;
        for (std::string nome; std::getline(nomi, nome, ',');) cpu = cpu || nome == "cpu";
        if (!cpu) continue;
        for (const char* radice : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpuacct,cpu"}) {
            tieni(QuotaRisalendo(radice, percorso, [](const std::string& cartella) {
                const std::string quota = Riga(cartella + "/cpu.cfs_quota_us");
                const std::string periodo = Riga(cartella + "/cpu.cfs_period_us");
                if (quota.empty() || periodo.empty()) return 0u;
                return CpuDellaQuota(std::atoll(quota.c_str()), std::atoll(periodo.c_str()));
            }));
        }
    }
    return minima;
}

}  // namespace

unsigned CpuUsabili() {
    static const unsigned cpu = [] {
        unsigned n = CpuDellaMaschera();
        if (n == 0) n = std::max(1u, std::thread::hardware_concurrency());
        const unsigned quota = CpuDelCgroup();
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
    try {
        Partiti.reserve(Partiti.size() + 1);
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
