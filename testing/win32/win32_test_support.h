// Helpers of the Windows tests: child processes, temporary folders, and the
// per-user state that the tool reads (the application-data folder, the
// registration of the fake office automation server).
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

/// A fresh folder under the temporary folder, removed with its content.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  /// path() + "\" + name
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }
  /// Writes a file (creating missing folders) and returns its full path.
  std::string WriteFile(const std::string& name, const std::string& content) const;
  std::string MakeFolder(const std::string& name) const;

 private:
  std::string path_;
};

std::string ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);

/// Points the user's application-data folder (CSIDL_APPDATA) at folder for
/// the object's lifetime. The registry is shared by every process of the
/// prefix: tests that use this hold the CTest lock "win32_user_state".
class ScopedAppDataFolder {
 public:
  explicit ScopedAppDataFolder(const std::string& folder);
  ~ScopedAppDataFolder();

 private:
  std::string old_value_;
  bool had_value_ = false;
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
