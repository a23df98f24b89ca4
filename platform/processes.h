// The system's process list and process termination.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mk::platform {

/// Executable names of the office engine on this platform: the process whose
/// presence is tested, and the one that is terminated.
#ifdef _WIN32
constexpr const char* kEngineExeName = "mkL.exe";
constexpr const char* kEngineBinName = "mkL.bin";
#else
constexpr const char* kEngineExeName = "oosplash";
constexpr const char* kEngineBinName = "soffice.bin";
#endif

struct ProcessEntry {
  uint32_t id = 0;
  /// The executable name as the system reports it (at most 260 bytes on
  /// Windows); on POSIX the file-name part of /proc/PID/exe, else comm.
  std::string exe_name;
};

class ProcessTable {
 public:
  virtual ~ProcessTable() = default;
  /// A snapshot of the running processes, in the system's order. False when
  /// no snapshot can be taken. On POSIX it lists only this process's own
  /// descendants (the office's names there are a person's office too); on
  /// Windows every process, as the names are the product's own engine's.
  virtual bool Snapshot(std::vector<ProcessEntry>* entries) = 0;
  /// Ends the process with exit code 0 (SIGKILL on POSIX). False when it
  /// cannot be opened or the request fails.
  virtual bool Terminate(uint32_t id) = 0;

  static std::unique_ptr<ProcessTable> CreateReal();
};

}  // namespace mk::platform
