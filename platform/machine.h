// What the machine offers a run: its cores and the memory it has free.
#pragma once

#include <cstdint>

namespace mk::platform {

/// The cores this process may run on; at least 1.
int UsableCores();

/// The memory that new processes can take without the system swapping, in
/// bytes; 0 when the platform cannot tell.
int64_t AvailableMemoryBytes();

}  // namespace mk::platform
