#include "supervision/office_process.h"

#include <vector>

#include "formats/path_parts.h"
#include "platform/locale.h"
#include "platform/processes.h"
#include "platform/services.h"

namespace mk {
namespace {

bool TakeSnapshot(std::vector<platform::ProcessEntry>* entries) {
  return platform::processes().Snapshot(entries);
}

}  // namespace

// Both routines run on the watchdog's or the console handler's thread, on the
// way to ending the process: an exception escaping them would abort the
// process instead of letting it end with its exit code, so none does.

bool ProcessExists(const std::string& name) {
  try {
    std::vector<platform::ProcessEntry> entries;
    if (!TakeSnapshot(&entries)) return false;
    platform::Locale& locale = platform::locale();
    const std::string wanted = locale.ToUpper(name);
    for (const platform::ProcessEntry& entry : entries) {
      if (locale.ToUpper(entry.exe_name) == wanted) return true;
    }
  } catch (...) {
  }
  return false;
}

bool KillProcessByName(const std::string& name) {
  bool result = false;
  try {
    std::vector<platform::ProcessEntry> entries;
    if (!TakeSnapshot(&entries)) return false;
    const std::string wanted = AsciiUpperCase(name);
    for (const platform::ProcessEntry& entry : entries) {
      if (AsciiUpperCase(FileNamePart(entry.exe_name)) == wanted ||
          AsciiUpperCase(entry.exe_name) == wanted) {
        result = platform::processes().Terminate(entry.id);
      }
    }
  } catch (...) {
  }
  return result;
}

void StopOfficeEngine() {
  if (ProcessExists(platform::kEngineExeName)) KillProcessByName(platform::kEngineBinName);
}

}  // namespace mk
