// Finding and terminating the office engine's processes by executable name.
#pragma once

#include <string>

namespace mk {

/// True when a process runs whose whole executable name equals name, letter
/// case folded with the locale's rules.
bool ProcessExists(const std::string& name);

/// Asks every process whose executable name, or its file-name part, equals
/// name (ASCII letter case folded) to terminate. The success of the last
/// request; false when none matched.
bool KillProcessByName(const std::string& name);

/// If the engine's launcher runs, terminates every engine process.
void StopOfficeEngine();

}  // namespace mk
