#include <windows.h>

#include "platform/machine.h"

namespace mk::platform {

// The limits of a job object are not read: the office's automation server on
// Windows is one process per user, so a run has one engine whatever the
// machine offers.

int UsableCores() {
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

int64_t AvailableMemoryBytes() {
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  if (!::GlobalMemoryStatusEx(&status)) return -1;
  return static_cast<int64_t>(status.ullAvailPhys);
}

}  // namespace mk::platform
