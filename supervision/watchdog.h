// The conversion watchdog of a batch: ends the run when one document takes
// longer than the configured time-out.
#pragma once

#include <cstdint>
#include <memory>

namespace mk {

class SharedSettingsReader;

/// The time-out in milliseconds that a watchdog started now would wait:
/// "Timeout" read through ini_file, 60000 when the reader is absent or the
/// value is no integer.
uint32_t WatchdogTimeoutMs(const SharedSettingsReader* ini_file);

class WatchdogThread {
 public:
  /// Starts the watchdog thread at once. It reads "Timeout" through ini_file
  /// (60000 ms when the reader is absent), waits that long, then writes the
  /// time-out message, stops the office engine and ends the process with 0.
  /// ini_file must outlive the watchdog.
  static std::unique_ptr<WatchdogThread> Start(SharedSettingsReader* ini_file);

  /// Cancels the watchdog: once this returns it can no longer fire. A read of
  /// the settings file that it has begun completes first.
  virtual void Cancel() = 0;

  /// Cancels, then lets the thread go.
  virtual ~WatchdogThread() = default;
};

}  // namespace mk
