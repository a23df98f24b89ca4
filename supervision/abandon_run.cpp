#include "supervision/abandon_run.h"

#include "platform/console.h"
#include "platform/files.h"
#include "platform/process_control.h"
#include "platform/services.h"
#include "supervision/office_process.h"

namespace mk {

void AbandonRun(std::string_view message) {
  try {
    platform::console().WriteLastLine(message);
  } catch (...) {
    // Standard output is gone; the engine must be stopped all the same.
  }
  StopOfficeEngine();
  // A name claimed for a PDF that will not be written must not stay taken
  // in the person's folder.
  platform::files().DropClaimsNow();
  platform::EndProcess(0);
}

}  // namespace mk
