/*
 * Makes a memory control group for a test as a new folder in the cgroup hierarchy, then works
 * through its control files, whose names depend on whether the hierarchy is version 2 (unified_)
 * or version 1. Make must succeed before any other call; the destructor removes the folder.
 */
#include "testing/memory_group-posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/control_group-posix.h"
#include "testing/file_bytes.h"

namespace mk::testing {
namespace {

bool WriteControl(const std::string& path, const std::string& text, std::string* reason) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  bool written =
      fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // A short write counts as a failure. errno comes from whichever of open or write failed, and
  // reason must not be null.
  if (!written) *reason = "cannot write " + text + " to " + path + ": " + std::strerror(errno);
  if (fd >= 0) close(fd);
  return written;
}

int64_t ReadNumberFile(const std::string& path) {
  const std::string text = ReadFileBytes(path);
  // Empty text, as from a file that cannot be read, gives -1.
  return text.empty() ? -1 : std::strtoll(text.c_str(), nullptr, 10);
}

}  // namespace

std::unique_ptr<MemoryGroup> MemoryGroup::Make(std::string* reason) {
  if (geteuid() != 0) {
    *reason = "only root may make a control group here";
    return nullptr;
  }
  const platform::control_group::MemoryGroupPlace place =
      platform::control_group::LocateMemoryGroup("/");
  if (place.folder.empty()) {
    *reason = "no control-group hierarchy with the memory controller is mounted";
    return nullptr;
  }
  // Version 2 lets only a group without processes of its own hand the
  // controller down, which the top may do whatever it holds.
  const std::string parent = place.unified ? place.top : place.folder;
  if (place.unified &&
      ReadFileBytes(parent + "/cgroup.subtree_control").find("memory") == std::string::npos &&
      !WriteControl(parent + "/cgroup.subtree_control", "+memory", reason)) {
    return nullptr;
  }
  // The counter keeps several groups of one process apart: the second group made by pid 42 is
  // mk-test-42-2.
  static std::atomic<int> made{0};
  const std::string folder =
      parent + "/mk-test-" + std::to_string(getpid()) + "-" + std::to_string(++made);
  if (mkdir(folder.c_str(), 0755) != 0) {
    *reason = "cannot make " + folder + ": " + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<MemoryGroup> group(new MemoryGroup(folder, place.unified));
  // Returning null here destroys group, whose destructor removes the new folder.
  if (group->Usage() < 0) {
    *reason = folder + " has no memory controller";
    return nullptr;
  }
  return group;
}

MemoryGroup::~MemoryGroup() {
  // A killed process leaves its group moments after its end is seen.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Only EBUSY is retried, every 50 ms for up to 10 s. Any other failure ends the loop, and
  // nothing is reported.
  while (rmdir(folder_.c_str()) != 0 && errno == EBUSY && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool MemoryGroup::SetLimit(int64_t bytes, std::string* reason) {
  return WriteControl(folder_ + (unified_ ? "/memory.max" : "/memory.limit_in_bytes"),
                      std::to_string(bytes), reason);
}

int64_t MemoryGroup::Usage() const {
  return ReadNumberFile(folder_ + (unified_ ? "/memory.current" : "/memory.usage_in_bytes"));
}

int64_t MemoryGroup::Kills() const {
  const std::string text =
      ReadFileBytes(folder_ + (unified_ ? "/memory.events" : "/memory.oom_control"));
  const size_t at = text.find("oom_kill ");
  // 9 is the length of "oom_kill ", so the number right after the label is parsed; -1 when the
  // label is absent.
  return at == std::string::npos ? -1 : std::strtoll(text.c_str() + at + 9, nullptr, 10);
}

std::vector<std::string> MemoryGroup::CommandIn(const std::string& program,
                                                const std::vector<std::string>& args) const {
  // Arguments for a shell: after -c and the script, program becomes $0 and args $1 onward. The
  // script writes the shell's pid to cgroup.procs, then exec replaces the shell by program, which
  // keeps that pid.
  std::vector<std::string> command = {
      "-c", "echo $$ > '" + folder_ + "/cgroup.procs' && exec \"$0\" \"$@\"", program};
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

}  // namespace mk::testing
