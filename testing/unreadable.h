// Makes a file or folder unreadable for the lifetime of a scope, also for
// tests that run as root (POSIX).
#pragma once

#include <sys/types.h>

#include <string>

namespace mk::testing {

/// Takes every permission bit off path and, on Linux, drops the calling
/// thread's power to override file permissions (root has it), so that
/// opening path fails. Puts both back on destruction. When the system still
/// lets the thread open path, active() is false and the test should skip.
class ScopedUnreadable {
 public:
  explicit ScopedUnreadable(std::string path);
  ~ScopedUnreadable();
  ScopedUnreadable(const ScopedUnreadable&) = delete;
  ScopedUnreadable& operator=(const ScopedUnreadable&) = delete;

  bool active() const { return active_; }

 private:
  std::string path_;
  mode_t mode_ = 0;
  bool changed_ = false;
  bool capabilities_dropped_ = false;
  bool active_ = false;
};

}  // namespace mk::testing
