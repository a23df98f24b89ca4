// Helpers of the Windows tests: child processes, and the registration of the
// fake office automation server. Temporary folders, files and the settings
// folder are the portable helpers of testing/.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mk::testing::win32 {

/// A path of the build (as CMake writes it, "/src/x" or "C:/x") as Windows
/// takes it: Wine shows the Unix root as drive Z:.
std::string NativePath(const std::string& build_path);

/// The programs of this build.
std::string MkExePath();
/// mk with the fake automation server inside its own process, no COM.
std::string MkFakeExePath();
std::string FakeServerDllPath();
std::string IdleExePath();
std::string RolesExePath();

struct ProcessResult {
  std::string out;  ///< standard output, byte for byte
  uint32_t exit_code = 0;
  bool timed_out = false;
};

struct ProcessOptions {
  std::vector<std::string> args;
  /// Variables set in the child's environment, on top of ours.
  std::vector<std::pair<std::string, std::string>> env;
  std::string working_dir;       ///< empty: ours
  uint32_t timeout_ms = 120000;  ///< the child is terminated after this
};

/// Runs program to its end with its standard output collected (standard
/// error is passed through).
ProcessResult RunProcess(const std::string& program, const ProcessOptions& options);

/// A running child process that only waits (see idle.cpp), started from a
/// copy of the idle program under the name given. Terminated when the
/// object goes if it still runs.
class IdleProcess {
 public:
  IdleProcess(const std::string& folder, const std::string& exe_name);
  ~IdleProcess();
  IdleProcess(const IdleProcess&) = delete;
  IdleProcess& operator=(const IdleProcess&) = delete;

  uint32_t id() const { return id_; }
  /// True while the process runs.
  bool Running() const;
  /// Waits up to timeout_ms for the end; the exit code, or -1 while running.
  int64_t WaitForExit(uint32_t timeout_ms) const;

 private:
  void* process_ = nullptr;
  uint32_t id_ = 0;
};

/// Registers the fake office automation server under the office's class id
/// for the object's lifetime (registered = false: makes sure it is not).
/// Tests that use this hold the CTest lock "win32_user_state".
class ScopedServerRegistration {
 public:
  explicit ScopedServerRegistration(bool registered = true);
  ~ScopedServerRegistration();
};

}  // namespace mk::testing::win32
