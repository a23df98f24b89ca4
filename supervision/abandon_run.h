// The way the watchdog and the console handler cut a run short.
#pragma once

#include <string_view>

namespace mk {

/// Writes message as the last line of standard output (what any thread
/// writes after it goes nowhere), stops the office engine and ends the
/// process with exit code 0. Never returns; safe from any thread.
[[noreturn]] void AbandonRun(std::string_view message);

}  // namespace mk
