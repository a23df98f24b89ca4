// What the machine offers a run: its cores and the memory it has free, as far
// as the limits put on this process let it use them.
#pragma once

#include <cstdint>

namespace mk::platform {

/// The cores this process may run on, and no more than its CPU quota gives
/// whole (half a core gives 1); at least 1. On Linux the affinity mask, the
/// cpuset and the CPU quota of the process's control groups.
int UsableCores();

/// The memory that new processes can take without the system swapping or
/// ending them, in bytes; -1 when the platform cannot tell. On Linux the
/// least of MemAvailable and what the memory limits of the process's control
/// groups leave free.
int64_t AvailableMemoryBytes();

}  // namespace mk::platform
