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
  if (ctrl_type != platform::kCtrlCEvent) return true;
  AbandonRun(supervision_messages::kConversionAborted);
}

void InstallConsoleCtrlHandler() { platform::InstallConsoleEventHandler(&ConsoleCtrlHandler); }

}  // namespace mk
