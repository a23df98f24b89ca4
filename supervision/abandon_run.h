// The way the watchdog and the console handler cut a run short.
#pragma once

#include <string_view>

#include "formats/causes.h"

namespace mk {

/// What the run does last when it is cut short by cause (kTimeout, or
/// kInterrupted), whose line message was the last one written (empty for an
/// end by a signal that ends the process by itself): records what it must,
/// and gives the exit code. Called on the thread that cuts the run short,
/// while any other may be held: it takes no lock of the run.
using AbandonHook = int (*)(FailureCause cause, std::string_view message);

/// Sets the hook that AbandonRun and the end by a signal call; before it is
/// set, a run cut short exits with 0.
void SetAbandonHook(AbandonHook hook);

/// Writes the line of cause (kTimeout: the time-out's, kInterrupted:
/// Ctrl+C's) as the last line of standard output (what any thread writes
/// after it goes nowhere), stops the office engine, drops the names claimed
/// for PDFs, and ends the process with the hook's exit code (0 without
/// one). Never returns; safe from any thread.
[[noreturn]] void AbandonRun(FailureCause cause);

/// For a run that a signal ends by itself: drops the names claimed for PDFs
/// and lets the hook record the end.
void LeaveRunBeforeSignal();

}  // namespace mk
