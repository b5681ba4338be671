// The CPUs the process may use: its affinity mask, and its cgroup's CPU
// quota read from texts given here.
#include "core/Fili.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <map>

namespace {

// One case of CpuDellaQuota: the cgroup membership text, the first line of each file it may read,
// and the count expected back.
struct CasoQuota {
    const char* Nome;
    const char* Gruppi;                           // /proc/self/cgroup
    std::map<std::string, std::string> File;     // first lines under /sys/fs/cgroup
    // 0 stands for no usable quota: none set, files absent, or text that does not parse, as the
    // cases show.
    unsigned Cpu;
};

TEST(CpuUsabili, TheCgroupQuotaGivesWholeCpusRoundedUp) {
    // Worked values: "150000 100000" is 1.5 CPUs, rounded up to 2, and "10000 100000" is 0.1,
    // rounded up to 1. With both versions present, or a parent smaller than its child, the smaller
    // count wins. The enormous quota expects the largest unsigned value.
    const CasoQuota casi[] = {
        {"no cgroup file", "", {}, 0},
        {"unified, no limit", "0::/user.slice\n", {{"/sys/fs/cgroup/user.slice/cpu.max", "max 100000"}}, 0},
        {"unified, two CPUs", "0::/app\n", {{"/sys/fs/cgroup/app/cpu.max", "200000 100000"}}, 2},
        {"unified, a CPU and a half is two", "0::/app\n", {{"/sys/fs/cgroup/app/cpu.max", "150000 100000"}}, 2},
        {"unified, a tenth is one", "0::/app\n", {{"/sys/fs/cgroup/app/cpu.max", "10000 100000"}}, 1},
        {"unified, the parent's is smaller",
         "0::/a/b\n",
         {{"/sys/fs/cgroup/a/b/cpu.max", "400000 100000"}, {"/sys/fs/cgroup/a/cpu.max", "300000 100000"}},
         3},
        {"unified, the namespace's root", "0::/\n", {{"/sys/fs/cgroup/cpu.max", "100000 100000"}}, 1},
        {"unified, the host's path, the container's mount",
         "0::/docker/abc\n",
         {{"/sys/fs/cgroup/cpu.max", "300000 100000"}},
         3},
        {"unified, nonsense", "0::/app\n", {{"/sys/fs/cgroup/app/cpu.max", "molte 100000"}}, 0},
        {"unified, no period", "0::/app\n", {{"/sys/fs/cgroup/app/cpu.max", "200000"}}, 0},
        {"unified, a zero period", "0::/app\n", {{"/sys/fs/cgroup/app/cpu.max", "200000 0"}}, 0},
        {"first version, no limit",
         "4:cpu,cpuacct:/\n",
         {{"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1"},
          {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000"}},
         0},
        {"first version, three CPUs",
         "9:name=systemd:/x\n4:cpu,cpuacct:/x\n3:memory:/x\n",
         {{"/sys/fs/cgroup/cpu,cpuacct/x/cpu.cfs_quota_us", "250000"},
          {"/sys/fs/cgroup/cpu,cpuacct/x/cpu.cfs_period_us", "100000"}},
         3},
        {"first version, cpu alone", "2:cpu:/x\n",
         {{"/sys/fs/cgroup/cpu/x/cpu.cfs_quota_us", "50000"}, {"/sys/fs/cgroup/cpu/x/cpu.cfs_period_us", "100000"}}, 1},
        {"first version, another controller's quota is none",
         "3:cpuacct:/x\n",
         {{"/sys/fs/cgroup/cpuacct/x/cpu.cfs_quota_us", "50000"},
          {"/sys/fs/cgroup/cpuacct/x/cpu.cfs_period_us", "100000"}},
         0},
        {"both versions, the smaller", "2:cpu:/x\n0::/x\n",
         {{"/sys/fs/cgroup/cpu/x/cpu.cfs_quota_us", "500000"}, {"/sys/fs/cgroup/cpu/x/cpu.cfs_period_us", "100000"},
          {"/sys/fs/cgroup/x/cpu.max", "200000 100000"}}, 2},
        {"a path with colons", "0::/a:b\n", {{"/sys/fs/cgroup/a:b/cpu.max", "200000 100000"}}, 2},
        {"a line cut short", "0:\n2:cpu\n", {}, 0},
        {"an enormous quota", "0::/app\n", {{"/sys/fs/cgroup/app/cpu.max", "9223372036854775807 1"}}, 4294967295u},
    };
    for (const CasoQuota& caso : casi) {
        SCOPED_TRACE(caso.Nome);
        // Answers only from the case's map, with an empty string for any path not listed. The
        // expected counts therefore depend on each case's texts and not on this machine's cgroup.
        const auto primaRiga = [&](const std::string& file) {
            const auto trovato = caso.File.find(file);
            return trovato == caso.File.end() ? std::string() : trovato->second;
        };
        EXPECT_EQ(CpuDellaQuota(caso.Gruppi, primaRiga), caso.Cpu);
    }
}

// The calling thread runs on the first Quante CPUs of its mask while it lives.
class SoloSu {
public:
    // Keeps the whole mask in Prima and narrows the thread to the lowest Quante CPUs in it. For
    // example, a mask {0, 2, 3} with Quante 2 gives {0, 2}. With fewer CPUs than Quante, it keeps
    // them all.
    explicit SoloSu(int quante) {
        EXPECT_EQ(sched_getaffinity(0, sizeof Prima, &Prima), 0);
        cpu_set_t poche;
        CPU_ZERO(&poche);
        // CPU_SETSIZE bounds the scan, and messe stops it once enough CPUs are taken.
        for (int cpu = 0, messe = 0; cpu < CPU_SETSIZE && messe < quante; ++cpu)
            if (CPU_ISSET(cpu, &Prima)) {
                CPU_SET(cpu, &poche);
                ++messe;
            }
        EXPECT_EQ(sched_setaffinity(0, sizeof poche, &poche), 0);
    }
    // Restores the saved mask, so later tests see the affinity as it was.
    ~SoloSu() { sched_setaffinity(0, sizeof Prima, &Prima); }

private:
    cpu_set_t Prima{};
};

TEST(CpuUsabili, TheMaskIsCountedAsTasksetLeavesIt) {
    cpu_set_t mia;
    ASSERT_EQ(sched_getaffinity(0, sizeof mia, &mia), 0);
    // Unnarrowed, the count must equal CPU_COUNT of the mask just read.
    EXPECT_EQ(CpuDellaMaschera(), static_cast<unsigned>(CPU_COUNT(&mia)));
    {
        const SoloSu una(1);
        EXPECT_EQ(CpuDellaMaschera(), 1u);
    }
    // Narrowing to two only means something when the mask has at least two CPUs.
    if (CPU_COUNT(&mia) >= 2) {
        const SoloSu due(2);
        EXPECT_EQ(CpuDellaMaschera(), 2u);
    }
    // CpuUsabili may lower the mask's count, never below 1 nor above it.
    EXPECT_GE(CpuUsabili(), 1u);
    EXPECT_LE(CpuUsabili(), static_cast<unsigned>(CPU_COUNT(&mia)));
}

}  // namespace
