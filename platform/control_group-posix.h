// The limits that Linux control groups put on this process, version 1 and 2
// alike: the memory its groups leave free, its CPU quota and its cpuset, and
// the count of its memory group's processes that the kernel ended for lack of
// memory. Inside a container the system's own figures (the affinity mask,
// MemAvailable) still show the host; these show the container. Private to
// the POSIX platform files, the bridge and their tests.
#pragma once

#include <cstdint>
#include <string>

namespace mk::platform::control_group {

/// What this process's control groups allow it.
struct Limits {
  /// The memory that the tightest memory limit of the process's group and of
  /// the groups above it leaves free (the limit less what the group holds,
  /// its inactive file cache counted as free), in bytes; -1 when no group
  /// limits memory.
  int64_t free_memory_bytes = -1;
  /// The tightest CPU quota of the group and the groups above it, in cores
  /// (0.5 for half a core); 0 when none is set.
  double cpu_quota_cores = 0;
  /// The CPUs of the group's cpuset; 0 when it cannot be read.
  int cpuset_cpus = 0;
};

/// The limits of this process's groups under root: "/" on a live system, in
/// tests a folder shaped like one. root/proc/self/cgroup names the groups,
/// root/proc/self/mountinfo tells where their hierarchies are mounted, and
/// their files are read under root. What cannot be read limits nothing.
Limits ReadLimits(const std::string& root);

/// How many processes of this process's memory group (its engines
/// included) the kernel has killed for lack of memory so far: the oom_kill
/// count of memory.events (version 2) or memory.oom_control (version 1),
/// under root as for ReadLimits; -1 when it cannot be read.
int64_t ReadMemoryKills(const std::string& root);

/// Where this process's memory group lies under root (as for ReadLimits):
/// its folder, the top of its hierarchy's mount, and whether that hierarchy
/// is of version 2. Empty folders when no hierarchy has the memory
/// controller.
struct MemoryGroupPlace {
  std::string folder;
  std::string top;
  bool unified = false;
};
MemoryGroupPlace LocateMemoryGroup(const std::string& root);

/// The number of CPUs in a cpuset list such as "0-3,8,10-11"; 0 for an
/// empty or malformed one.
int CountCpuList(const std::string& list);

}  // namespace mk::platform::control_group
