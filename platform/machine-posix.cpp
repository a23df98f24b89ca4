#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/machine.h"

namespace mk::platform {

int UsableCores() {
  // The affinity mask, not the machine's count: a container or taskset may
  // give the run fewer cores than the machine has.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

int64_t AvailableMemoryBytes() {
  FILE* meminfo = std::fopen("/proc/meminfo", "re");
  if (!meminfo) return 0;
  char line[256];
  long long kib = 0;
  while (std::fgets(line, sizeof line, meminfo)) {
    if (std::sscanf(line, "MemAvailable: %lld kB", &kib) == 1) break;
  }
  std::fclose(meminfo);
  return static_cast<int64_t>(kib) * 1024;
}

}  // namespace mk::platform
