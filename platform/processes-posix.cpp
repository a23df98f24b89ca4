#include "platform/processes.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <unordered_set>

#include "platform/process_tree-posix.h"

namespace mk::platform {
namespace {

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

/// The processes whose parent chain leads to root, root left out. A child
/// may be listed before its parent (pids wrap), so the search runs until
/// nothing more is found.
std::unordered_set<pid_t> DescendantsOf(pid_t root,
                                        const std::vector<process_tree::ProcessLink>& links) {
  std::unordered_set<pid_t> found{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& link : links) {
      if (found.count(link.parent) != 0 && found.insert(link.id).second) grew = true;
    }
  }
  found.erase(root);
  return found;
}

// Only our own descendants are listed: the engines that a stop terminates
// by name are then ours, never a person's own office, another user's or
// another run's, whose names are the same.
class ProcTable : public ProcessTable {
 public:
  bool Snapshot(std::vector<ProcessEntry>* entries) override {
    entries->clear();
    std::vector<process_tree::ProcessLink> links;
    if (!process_tree::ForEachProcess([&links](pid_t id) {
          process_tree::ProcessLink link;
          if (process_tree::ReadProcessLink(id, &link)) links.push_back(link);
        })) {
      return false;
    }
    const std::unordered_set<pid_t> ours = DescendantsOf(::getpid(), links);
    for (const auto& link : links) {
      if (ours.count(link.id) == 0) continue;
      ProcessEntry process;
      process.id = static_cast<uint32_t>(link.id);
      process.exe_name = ExecutableName("/proc/" + std::to_string(link.id));
      // A process that ended while we looked is no longer in the list.
      if (!process.exe_name.empty()) entries->push_back(std::move(process));
    }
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
