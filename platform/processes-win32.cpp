/*
 * Lists and ends processes on Windows: Snapshot walks a Toolhelp snapshot of every process in the
 * system's order, Terminate opens one process for termination, and CreateReal hands out this table
 * behind the ProcessTable interface.
 */
#include "platform/processes.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstring>

namespace mk::platform {
namespace {

class RealProcessTable : public ProcessTable {
 public:
  bool Snapshot(std::vector<ProcessEntry>* entries) override {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32 entry;
    // The record's size as this build declares it (304 bytes on 64-bit
    // Windows); a smaller size makes Process32First refuse the walk.
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32First(snapshot, &entry); more;
         more = ::Process32Next(snapshot, &entry)) {
      // strnlen keeps the copy inside szExeFile even when a name fills the whole array with no
      // terminator.
      size_t length = strnlen(entry.szExeFile, sizeof(entry.szExeFile));
      entries->push_back(ProcessEntry{entry.th32ProcessID, std::string(entry.szExeFile, length)});
    }
    ::CloseHandle(snapshot);
    return true;
  }

  bool Terminate(uint32_t id) override {
    HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, id);
    if (process == nullptr) return false;
    // The process ends with exit code 0; the handle is closed whether or not this succeeds.
    bool ok = ::TerminateProcess(process, 0) != 0;
    ::CloseHandle(process);
    return ok;
  }
};

}  // namespace

std::unique_ptr<ProcessTable> ProcessTable::CreateReal() {
  return std::make_unique<RealProcessTable>();
}

}  // namespace mk::platform
