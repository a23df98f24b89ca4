#include "supervision/console_interrupt.h"

#include "platform/process_control.h"
#include "supervision/abandon_run.h"
#include "supervision/messages.h"

namespace mk {

const char* ConsoleEventName(uint32_t ctrl_type) {
  for (const auto& event : supervision_messages::kConsoleEventNames) {
    if (event.code == ctrl_type) return event.name;
  }
  return supervision_messages::kUnknownEvent;
}

bool ConsoleCtrlHandler(uint32_t ctrl_type) {
  if (ctrl_type == platform::kCtrlCEvent) AbandonRun(FailureCause::kInterrupted);
  // The platform ends the process after a close or shutdown event as the
  // event's signal ends it; what the run claimed goes first.
  if (ctrl_type == platform::kCtrlCloseEvent || ctrl_type == platform::kCtrlShutdownEvent) {
    LeaveRunBeforeSignal();
  }
  return true;
}

void InstallConsoleCtrlHandler() { platform::InstallConsoleEventHandler(&ConsoleCtrlHandler); }

}  // namespace mk
