// The texts the supervision writes: its two console messages and the names it
// gives console events. Kept together so that one test pins them all.
#pragma once

#include <cstdint>
#include <string_view>

namespace mk::supervision_messages {

/// Written by the watchdog when a document exceeds the time-out. Both
/// messages start with a line end of their own: they may follow a progress
/// text of the main thread that has none.
constexpr std::string_view kTimeoutReached =
    "\r\nERROR: Conversion Timeout reached! - mk terminates, now!";
/// Written by the console handler on Ctrl+C.
constexpr std::string_view kConversionAborted =
    "\r\nConversion aborted! The progam will be terminated, please wait...";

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
