#include "platform/processes.h"

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace mk::platform {
namespace {

bool ParsePid(const char* text, uint32_t* pid) {
  if (*text < '1' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long value = std::strtoul(text, &end, 10);
  if (errno != 0 || *end != '\0' || value > UINT32_MAX) return false;
  *pid = static_cast<uint32_t>(value);
  return true;
}

// The file-name part of the executable the process runs. The link cannot be
// read for kernel threads, zombies and other users' processes: the kernel's
// short name (comm) stands in then.
std::string ExecutableName(const std::string& proc_dir) {
  char target[4096];
  ssize_t n = ::readlink((proc_dir + "/exe").c_str(), target, sizeof target);
  if (n > 0) {
    std::string path(target, static_cast<size_t>(n));
    // An executable replaced on disk (an update of the office) still runs.
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
      path.resize(path.size() - deleted.size());
    }
    return path.substr(path.rfind('/') + 1);
  }
  std::string comm;
  std::ifstream file(proc_dir + "/comm");
  std::getline(file, comm);
  return comm;
}

class ProcTable : public ProcessTable {
 public:
  bool Snapshot(std::vector<ProcessEntry>* entries) override {
    entries->clear();
    DIR* proc = ::opendir("/proc");
    if (!proc) return false;
    while (dirent* entry = ::readdir(proc)) {
      ProcessEntry process;
      if (!ParsePid(entry->d_name, &process.id)) continue;
      process.exe_name = ExecutableName(std::string("/proc/") + entry->d_name);
      // A process that ended while we looked is no longer in the list.
      if (!process.exe_name.empty()) entries->push_back(std::move(process));
    }
    ::closedir(proc);
    return true;
  }

  bool Terminate(uint32_t id) override {
    if (id == 0 || id > static_cast<uint32_t>(INT32_MAX)) return false;
    return ::kill(static_cast<pid_t>(id), SIGKILL) == 0;
  }
};

}  // namespace

std::unique_ptr<ProcessTable> ProcessTable::CreateReal() { return std::make_unique<ProcTable>(); }

}  // namespace mk::platform
