// The threads of one piece of work, with one owner: it starts as many as it
// can of those asked for, says how many it got, and waits for all of them
// before it goes. A thread the system refuses (no memory, a limit on
// processes) is no error: the work goes on with the threads it got, and the
// caller does the share of those it did not get.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// How many CPUs this process may run on: those of its affinity mask
// (taskset, a container's cpuset), fewer where its cgroup sets a CPU quota
// (cpu.max, or cpu.cfs_quota_us under the first cgroup version), at least
// one. Read once; the same for the whole run.
unsigned CpuUsabili();

// The CPUs of the calling thread's affinity mask, read now; 0 when it
// cannot be read.
unsigned CpuDellaMaschera();

// The CPUs the cgroup quotas allow, from Gruppi (the text of
// /proc/self/cgroup) and PrimaRiga(path), the first line of a file under
// /sys/fs/cgroup or "" where there is none; the smallest quota of the
// process's cgroups and of those above them, rounded up to whole CPUs.
// 0 where no quota is set.
unsigned CpuDellaQuota(std::string_view Gruppi, const std::function<std::string(const std::string&)>& PrimaRiga);

class Fili {
public:
    Fili() = default;
    // Waits for every thread started.
    ~Fili() { Aspetta(); }
    Fili(const Fili&) = delete;
    Fili& operator=(const Fili&) = delete;

    // Starts up to Quanti threads, the k-th of them (from 0) running
    // Lavoro(k); returns how many started, from 0 to Quanti. Lavoro must
    // not raise. The threads not had are the caller's to make up for.
    std::size_t Avvia(std::size_t Quanti, const std::function<void(std::size_t)>& Lavoro);
    // One more thread running Lavoro; false when it could not be started
    // (Lavoro then never runs).
    bool Avvia(std::function<void()> Lavoro);

    // The threads started and not yet waited for.
    std::size_t Quanti() const { return Partiti.size(); }
    // Waits for every thread started so far.
    void Aspetta();

private:
    std::vector<std::thread> Partiti;
};
