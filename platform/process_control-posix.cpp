// Placeholder until the POSIX console events land.
#include "platform/process_control.h"

#include <unistd.h>

#include "platform/console.h"
#include "platform/services.h"

namespace mk::platform {
void InstallConsoleEventHandler(ConsoleEventHandler) {}
void EndProcess(int code) {
  console().FlushQuietly();
  ::_exit(code);
}
}  // namespace mk::platform
