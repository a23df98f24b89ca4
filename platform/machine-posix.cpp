#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/control_group-posix.h"
#include "platform/machine.h"

namespace mk::platform {

namespace {

/// The system's own figure: the affinity mask, not the machine's count, as
/// taskset may give the run fewer cores than the machine has.
int AffinityCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

int64_t MemAvailableBytes() {
  FILE* meminfo = std::fopen("/proc/meminfo", "re");
  if (!meminfo) return -1;
  char line[256];
  long long kib = -1;
  while (std::fgets(line, sizeof line, meminfo)) {
    if (std::sscanf(line, "MemAvailable: %lld kB", &kib) == 1) break;
  }
  std::fclose(meminfo);
  return kib < 0 ? -1 : static_cast<int64_t>(kib) * 1024;
}

}  // namespace

// Inside a container the affinity mask and MemAvailable show the host: the
// process's control groups tell what it may really use.

int UsableCores() {
  const control_group::Limits limits = control_group::ReadLimits("/");
  int cores = AffinityCores();
  if (limits.cpuset_cpus > 0) cores = std::min(cores, limits.cpuset_cpus);
  if (limits.cpu_quota_cores > 0) cores = std::min(cores, static_cast<int>(limits.cpu_quota_cores));
  return std::max(1, cores);
}

int64_t AvailableMemoryBytes() {
  const control_group::Limits limits = control_group::ReadLimits("/");
  const int64_t host = MemAvailableBytes();
  if (limits.free_memory_bytes < 0) return host;
  return host < 0 ? limits.free_memory_bytes : std::min(host, limits.free_memory_bytes);
}

}  // namespace mk::platform
