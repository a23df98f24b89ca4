// The environment of a test's process, changed for a test's scope.
#pragma once

#include <string>

namespace mk::testing {

/// Sets (or unsets, with a null value) an environment variable for the
/// object's lifetime.
class WithEnv {
 public:
  WithEnv(const std::string& name, const char* value);
  ~WithEnv();
  WithEnv(const WithEnv&) = delete;
  WithEnv& operator=(const WithEnv&) = delete;

 private:
  std::string name_;
  bool had_value_ = false;
  std::string old_value_;
};

/// Points the folder under which the user's settings are kept at folder for
/// the object's lifetime: $XDG_CONFIG_HOME on POSIX, the shell's
/// application-data folder on Windows. On Windows that folder is in the
/// registry, which every process of the Wine prefix shares: tests that use
/// this hold the CTest lock "win32_user_state".
class WithConfigHome {
 public:
  explicit WithConfigHome(const std::string& folder);
  ~WithConfigHome();
  WithConfigHome(const WithConfigHome&) = delete;
  WithConfigHome& operator=(const WithConfigHome&) = delete;

 private:
  bool had_value_ = false;
  std::string old_value_;
};

}  // namespace mk::testing
