// The engine guard: a copy of this process that outlives it by moments and,
// whatever ends it (SIGKILL included), ends its engines and removes what
// they leave: their sockets in /tmp and the run folder. Private to the
// bridge's files.
#pragma once

#include <sys/types.h>

#include <string>

namespace mk::automation::uno {

/// Starts the guard, once per process; false when it could not be started.
/// Start it before the first engine, so that the moment in which an engine
/// runs unguarded is that of one write, not of a fork.
bool StartEngineGuard();

/// The guard kills the process group group when this process ends.
void GuardEngineGroup(pid_t group);
/// The group has ended: the guard forgets it.
void ForgetEngineGroup(pid_t group);

/// When this process ends, the guard removes run_folder and the sockets its
/// folders list, after the engines, unless another run holds its lock by
/// then (run_folder.h). The latest folder given counts.
void GuardRunFolder(const std::string& run_folder);

}  // namespace mk::automation::uno
