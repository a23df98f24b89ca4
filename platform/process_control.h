// Console events and the end of the process.
#pragma once

#include <cstdint>

namespace mk::platform {

/// Event codes as Windows numbers them; on POSIX SIGINT is 0, SIGQUIT 1,
/// SIGHUP 2 and SIGTERM 6.
constexpr uint32_t kCtrlCEvent = 0;
constexpr uint32_t kCtrlBreakEvent = 1;
constexpr uint32_t kCtrlCloseEvent = 2;
constexpr uint32_t kCtrlLogoffEvent = 5;
constexpr uint32_t kCtrlShutdownEvent = 6;

/// A console handler: true when it handled the event.
using ConsoleEventHandler = bool (*)(uint32_t event);

/// Registers handler for the process's console events; it stays registered
/// until the process ends. Windows calls it on a thread of its own; on POSIX a
/// thread of ours waits for the signals (blocked in every other thread) and
/// calls it. For close and shutdown, after the handler returns, the process
/// ends as the platform ends it for that event.
void InstallConsoleEventHandler(ConsoleEventHandler handler);

/// Flushes standard output, then ends the process with code. Safe from any
/// thread and idempotent: the first caller ends the process, later and
/// concurrent callers never return either. What other threads write after
/// the flush no longer reaches standard output. Processes that this process
/// started and that still run (an office engine, perhaps just starting) are
/// ended too, so that none outlives it. Close and shutdown end the process
/// the same way before the platform's own end.
[[noreturn]] void EndProcess(int code);

}  // namespace mk::platform
