// Small services of the POSIX system that the office floor shares: the text
// of an error number, the temporary folder, and a program started apart
// from this process.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace mk::platform {

/// The system's description of the error number error, in English whatever
/// the locale: for lines that tell why an engine or the service could not
/// start.
std::string ErrorText(int error);

/// The temporary folder: TMPDIR when it is an absolute path, else /tmp.
std::string TempFolder();

/// How a started process leaves ours: as the leader of a process group of
/// its own, or of a session of its own (no terminal either).
enum class Detach { kGroup, kSession };

/// Starts args[0] with args and env, its standard streams on /dev/null, no
/// descriptor of ours, no signal blocked and the signals we handle at their
/// defaults, detached as detach says; its pid, or 0 with *error set when it
/// cannot be started.
pid_t SpawnDetached(std::vector<std::string> args, std::vector<std::string> env, Detach detach,
                    int* error);

}  // namespace mk::platform
