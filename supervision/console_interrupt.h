// The console control handler: Ctrl+C ends the run after stopping the engine.
#pragma once

#include <cstdint>

namespace mk {

/// The name of a console event code ("CTRL_C_EVENT", ..., "UNKNOWN_EVENT").
const char* ConsoleEventName(uint32_t ctrl_type);

/// For Ctrl+C: writes the abort message, stops the office engine and ends the
/// process with 0 (never returns). For every other event: returns true.
bool ConsoleCtrlHandler(uint32_t ctrl_type);

/// Registers ConsoleCtrlHandler for the rest of the process.
void InstallConsoleCtrlHandler();

}  // namespace mk
