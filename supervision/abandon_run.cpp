#include "supervision/abandon_run.h"

#include <atomic>

#include "platform/engines.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process_control.h"
#include "platform/services.h"
#include "supervision/messages.h"
#include "supervision/office_process.h"

namespace mk {
namespace {

std::atomic<AbandonHook> g_hook{nullptr};

int RunHook(FailureCause cause, std::string_view message) {
  const AbandonHook hook = g_hook.load();
  return hook ? hook(cause, message) : 0;
}

}  // namespace

void SetAbandonHook(AbandonHook hook) { g_hook = hook; }

void AbandonRun(FailureCause cause) {
  const std::string_view message = supervision_messages::LineOf(cause);
  try {
    platform::console().WriteLastLine(message);
  } catch (...) {
    // Standard output is gone; the engine must be stopped all the same.
  }
  // Threads that convert would start engines anew for the documents whose
  // engines are stopped here.
  platform::engines().RefuseEngines();
  StopOfficeEngine();
  // A name claimed for a PDF that will not be written must not stay taken
  // in the person's folder.
  platform::files().DropClaimsNow();
  platform::EndProcess(RunHook(cause, message));
}

void LeaveRunBeforeSignal() {
  platform::engines().RefuseEngines();
  platform::files().DropClaimsNow();
  RunHook(FailureCause::kInterrupted, "");
}

}  // namespace mk
