// The texts the supervision writes: its two console messages and the names it
// gives console events. Kept together so that one test pins them all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/causes.h"

namespace mk::supervision_messages {

/// Written by the watchdog when a document exceeds the time-out: the
/// text of its cause. Both messages start with a line end of their own: they
/// may follow a progress text of the main thread that has none.
inline const std::string kTimeoutReached =
    std::string("\r\n") + CausePattern(FailureCause::kTimeout);
/// Written by the console handler on Ctrl+C.
inline const std::string kConversionAborted =
    std::string("\r\n") + CausePattern(FailureCause::kInterrupted);

/// The message of a run cut short by cause: the time-out's for kTimeout,
/// Ctrl+C's for any other.
inline std::string_view LineOf(FailureCause cause) {
  return cause == FailureCause::kTimeout ? kTimeoutReached : kConversionAborted;
}

struct ConsoleEventNaming {
  uint32_t code;
  const char* name;
};

/// The console events by code; every code not listed is kUnknownEvent.
constexpr ConsoleEventNaming kConsoleEventNames[] = {
    {0, "CTRL_C_EVENT"},      {1, "CTRL_BREAK_EVENT"},    {2, "CTRL_CLOSE_EVENT"},
    {5, "CTRL_LOGOFF_EVENT"}, {6, "CTRL_SHUTDOWN_EVENT"},
};
constexpr const char* kUnknownEvent = "UNKNOWN_EVENT";

}  // namespace mk::supervision_messages
