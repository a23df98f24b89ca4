// A memory control group of a test's own, for runs of the built mk under a
// memory limit, where the machine lets a test make one (POSIX).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mk::testing {

/// A new group without limit: a child of this process's own memory group
/// (version 1), or of the top of the version 2 hierarchy, whose groups below
/// get the memory controller. Removed with the object, once the processes
/// in it have ended.
class MemoryGroup {
 public:
  /// Null, with the reason in *reason, when the machine lets no test make
  /// one here (not root, no memory controller, no rights in the hierarchy).
  static std::unique_ptr<MemoryGroup> Make(std::string* reason);
  ~MemoryGroup();
  MemoryGroup(const MemoryGroup&) = delete;
  MemoryGroup& operator=(const MemoryGroup&) = delete;

  /// Sets the group's limit; false, with the system's reason, when refused
  /// (version 1 refuses a limit below what the group holds).
  bool SetLimit(int64_t bytes, std::string* reason);
  /// The memory the group holds, in bytes.
  int64_t Usage() const;
  /// The group's processes that the system killed for lack of memory.
  int64_t Kills() const;
  /// A command line that runs program with args inside the group: a shell
  /// that joins it and becomes program, so that the child's pid is
  /// program's.
  std::vector<std::string> CommandIn(const std::string& program,
                                     const std::vector<std::string>& args) const;

 private:
  MemoryGroup(std::string folder, bool unified) : folder_(std::move(folder)), unified_(unified) {}
  std::string folder_;
  bool unified_;
};

}  // namespace mk::testing
