// The control-group reader over fake trees of /proc and /sys/fs/cgroup, as
// version 1, version 2 and containers lay them out.
#include "platform/control_group-posix.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace mk::platform::control_group {
namespace {

// Expected free memory is written in mebibytes: 1 << 20 is 1048576 bytes, so 520 * kMiB is
// 545259520.
constexpr int64_t kMiB = int64_t{1} << 20;

using Files = std::vector<std::pair<std::string, std::string>>;

// A /proc/self/mountinfo line: mount ID, parent ID, device, the root of the mount inside its
// hierarchy ("/" here), the mount point, its options, and after "-" the file system type, cgroup2
// for version 2.
const char kUnifiedMount[] = "30 23 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";
// The controllers that the version 2 top enables. In the hybrid case this list is empty, and the
// memory group is then expected in the version 1 memory hierarchy.
const char kAllControllers[] = "cpuset cpu io memory hugetlb pids\n";
// As systemd's hybrid layout mounts them: version 1 controllers beside a
// version 2 hierarchy that has none of them.
const char kHybridMounts[] =
    "32 23 0:29 / /sys/fs/cgroup ro - tmpfs tmpfs ro,mode=755\n"
    "33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw shared:7 - cgroup cgroup rw,cpu,cpuacct\n"
    "35 32 0:32 / /sys/fs/cgroup/cpuset rw - cgroup cgroup rw,cpuset\n"
    "36 32 0:33 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"
    "42 32 0:39 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n";

// Each case builds a tree under a fresh root and checks ReadLimits, ReadMemoryKills and
// LocateMemoryGroup against it, so the three readers must agree on which group is the process's.
TEST(ControlGroupTest, LimitsOfFakeTrees) {
  // Worked figures. Case 1: 600 MiB limit, less 100 MiB held, plus 20 MiB of inactive file cache,
  // gives 520 MiB; cpu.max 50000 over 100000 is half a core. Case 3: pod leaves 2 GiB − 1.5 GiB =
  // 512 MiB, box leaves 4 GiB − 1 GiB = 3 GiB, and the tighter 512 MiB wins.
  const struct {
    const char* what;
    Files files;
    // -1 means no limit. Case 4 holds 400000000 bytes against a 314572800 limit and expects 0, so
    // free memory never goes negative. In version 1, 9223372036854771712 at the hierarchy's top
    // limits nothing; 1 GiB − 300 MiB + 100 MiB of total_inactive_file gives 824 MiB.
    int64_t free_memory;
    // Version 1 divides cfs_quota_us by cfs_period_us: 150000 / 100000 is 1.5 cores. A quota of
    // -1, or "max" in version 2, gives 0.
    double cpu_cores;
    // 0 where no cpuset file is written; "0,2" counts 2 and "0-63" counts 64.
    int cpus;
    // -1 where neither memory.events nor memory.oom_control exists, as in case 3 and the version 1
    // container.
    int64_t memory_kills;
    // mountinfo writes a blank in a mount point as \040, so the container's mount "/cg\040root" is
    // expected back as "/cg root". In the version 1 container, the mount's root "/docker/abc"
    // equals the group's path, so the group is the mount's top.
    const char* memory_group;  ///< its folder under the root; "" for none
  } kCases[] = {
      {"version 2: a 600 MiB group, half a core, four CPUs",
       {{"proc/self/cgroup", "0::/mk.slice/run.scope\n"},
        {"proc/self/mountinfo", kUnifiedMount},
        {"sys/fs/cgroup/cgroup.controllers", kAllControllers},
        {"sys/fs/cgroup/mk.slice/memory.max", "max\n"},
        {"sys/fs/cgroup/mk.slice/cpu.max", "max 100000\n"},
        {"sys/fs/cgroup/mk.slice/run.scope/memory.max", "629145600\n"},
        {"sys/fs/cgroup/mk.slice/run.scope/memory.current", "104857600\n"},
        {"sys/fs/cgroup/mk.slice/run.scope/memory.stat", "anon 83886080\ninactive_file 20971520\n"},
        {"sys/fs/cgroup/mk.slice/run.scope/memory.events",
         "low 0\nhigh 0\nmax 7\noom 1\noom_kill 2\n"},
        {"sys/fs/cgroup/mk.slice/run.scope/cpu.max", "50000 100000\n"},
        {"sys/fs/cgroup/mk.slice/run.scope/cpuset.cpus.effective", "0-3\n"}},
       520 * kMiB,
       0.5,
       4,
       2,
       "/sys/fs/cgroup/mk.slice/run.scope"},
      {"version 2: no limit anywhere",
       {{"proc/self/cgroup", "0::/user.slice\n"},
        {"proc/self/mountinfo", kUnifiedMount},
        {"sys/fs/cgroup/cgroup.controllers", kAllControllers},
        {"sys/fs/cgroup/user.slice/memory.max", "max\n"},
        {"sys/fs/cgroup/user.slice/memory.current", "5000000000\n"},
        {"sys/fs/cgroup/user.slice/memory.events", "oom_kill 0\n"},
        {"sys/fs/cgroup/user.slice/cpu.max", "max 100000\n"},
        {"sys/fs/cgroup/user.slice/cpuset.cpus.effective", "0-63\n"}},
       -1,
       0,
       64,
       0,
       "/sys/fs/cgroup/user.slice"},
      {"version 2: a group above is tighter than the process's own",
       {{"proc/self/cgroup", "0::/pod/box\n"},
        {"proc/self/mountinfo", kUnifiedMount},
        {"sys/fs/cgroup/cgroup.controllers", kAllControllers},
        {"sys/fs/cgroup/pod/memory.max", "2147483648\n"},
        {"sys/fs/cgroup/pod/memory.current", "1610612736\n"},
        {"sys/fs/cgroup/pod/cpu.max", "150000 100000\n"},
        {"sys/fs/cgroup/pod/box/memory.max", "4294967296\n"},
        {"sys/fs/cgroup/pod/box/memory.current", "1073741824\n"},
        {"sys/fs/cgroup/pod/box/cpu.max", "max 100000\n"}},
       512 * kMiB,
       1.5,
       0,
       -1,
       "/sys/fs/cgroup/pod/box"},
      {"version 2: a limit below one engine, already used beyond it",
       {{"proc/self/cgroup", "0::/small\n"},
        {"proc/self/mountinfo", kUnifiedMount},
        {"sys/fs/cgroup/cgroup.controllers", "memory\n"},
        {"sys/fs/cgroup/small/memory.max", "314572800\n"},
        {"sys/fs/cgroup/small/memory.current", "400000000\n"}},
       0,
       0,
       0,
       -1,
       "/sys/fs/cgroup/small"},
      {"version 2 in a container: the mount shows its group at the top, under a blank",
       {{"proc/self/cgroup", "0::/\n"},
        {"proc/self/mountinfo", "30 23 0:26 / /cg\\040root rw - cgroup2 cgroup2 rw\n"},
        {"cg root/cgroup.controllers", "cpu memory\n"},
        {"cg root/memory.max", "2147483648\n"},
        {"cg root/memory.current", "0\n"},
        {"cg root/memory.events", "oom_kill 9\n"},
        {"cg root/cpu.max", "100000 100000\n"}},
       2048 * kMiB,
       1,
       0,
       9,
       "/cg root"},
      {"version 1: memory, CPU and cpuset hierarchies beside an empty version 2",
       {{"proc/self/cgroup", "4:memory:/mk\n3:cpuset:/mk\n1:cpu,cpuacct:/mk\n0::/\n"},
        {"proc/self/mountinfo", kHybridMounts},
        {"sys/fs/cgroup/unified/cgroup.controllers", ""},
        {"sys/fs/cgroup/memory/mk/memory.limit_in_bytes", "1073741824\n"},
        {"sys/fs/cgroup/memory/mk/memory.usage_in_bytes", "314572800\n"},
        {"sys/fs/cgroup/memory/mk/memory.stat", "cache 1\ntotal_inactive_file 104857600\n"},
        {"sys/fs/cgroup/memory/mk/memory.oom_control",
         "oom_kill_disable 0\nunder_oom 0\noom_kill 5\n"},
        {"sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
        {"sys/fs/cgroup/cpu,cpuacct/mk/cpu.cfs_quota_us", "150000\n"},
        {"sys/fs/cgroup/cpu,cpuacct/mk/cpu.cfs_period_us", "100000\n"},
        {"sys/fs/cgroup/cpuset/mk/cpuset.effective_cpus", "0,2\n"}},
       824 * kMiB,
       1.5,
       2,
       5,
       "/sys/fs/cgroup/memory/mk"},
      {"version 1: no limit",
       {{"proc/self/cgroup", "4:memory:/\n3:cpuset:/\n1:cpu,cpuacct:/\n"},
        {"proc/self/mountinfo", kHybridMounts},
        {"sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
        {"sys/fs/cgroup/memory/memory.usage_in_bytes", "5099520\n"},
        {"sys/fs/cgroup/memory/memory.oom_control",
         "oom_kill_disable 0\nunder_oom 0\noom_kill 0\n"},
        {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
        {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"},
        {"sys/fs/cgroup/cpuset/cpuset.cpus", "0-1\n"}},
       -1,
       0,
       2,
       0,
       "/sys/fs/cgroup/memory"},
      {"version 1 in a container without a namespace of its own: its group is the mount's top",
       {{"proc/self/cgroup", "4:memory:/docker/abc\n1:cpu,cpuacct:/docker/abc\n"},
        {"proc/self/mountinfo",
         "36 32 0:33 /docker/abc /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n"
         "33 32 0:30 /docker/abc /sys/fs/cgroup/cpu,cpuacct ro - cgroup cgroup rw,cpu,cpuacct\n"},
        {"sys/fs/cgroup/memory/memory.limit_in_bytes", "2147483648\n"},
        {"sys/fs/cgroup/memory/memory.usage_in_bytes", "1073741824\n"},
        {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "50000\n"},
        {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
       1024 * kMiB,
       0.5,
       0,
       -1,
       "/sys/fs/cgroup/memory"},
      {"no control groups to read", {{"proc/self/cgroup", ""}}, -1, 0, 0, -1, ""},
  };
  // SCOPED_TRACE names the case in any failure; each pass makes its own TempDir, so no case sees
  // another's files.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    testing::TempDir root;
    for (const auto& [path, text] : c.files) root.WriteFile(path, text);
    const Limits limits = ReadLimits(root.path());
    EXPECT_EQ(limits.free_memory_bytes, c.free_memory);
    EXPECT_DOUBLE_EQ(limits.cpu_quota_cores, c.cpu_cores);
    EXPECT_EQ(limits.cpuset_cpus, c.cpus);
    EXPECT_EQ(ReadMemoryKills(root.path()), c.memory_kills);
    const std::string group = LocateMemoryGroup(root.path()).folder;
    // The folder comes back with the root's path in front, which is cut off so it can be compared
    // with the tree-relative expectation; an empty folder stays "".
    EXPECT_EQ(group.empty() ? "" : group.substr(root.path().size()), c.memory_group);
  }
}

// "0-3,8,10-11" counts 4 + 1 + 2 = 7, and a trailing newline is allowed. A reversed range, a
// letter or an open range "0-" makes the whole list count 0.
TEST(ControlGroupTest, CpuLists) {
  const struct {
    const char* list;
    int cpus;
  } kCases[] = {
      {"0-3,8,10-11\n", 7}, {"5", 1}, {"", 0}, {"\n", 0}, {"3-1", 0}, {"a", 0}, {"0-", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(CountCpuList(c.list), c.cpus);
  }
}

}  // namespace
}  // namespace mk::platform::control_group
