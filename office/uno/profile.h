// The engines' private profiles: their settings, the names of their pipes,
// the run's first-start registry that spares each engine the restart of a
// first start, and the removal of what engines leave behind. Private to the
// bridge's files.
#pragma once

#include <functional>
#include <string>

// The profiles live in the run folder; its sweep of ended runs is declared
// there.
#include "office/uno/run_folder.h"

namespace mk::automation::uno {

/// A new name for an engine's accept pipe: 128 random bits, so that nobody
/// can guess it. Empty when the kernel gives no random bits.
std::string NewPipeName();

/// The socket that the office makes for the pipe pipe_name. The office puts
/// it in /tmp, whatever TMPDIR says, where every user may make one of the
/// same name first.
std::string PipeSocket(const std::string& pipe_name);

/// A new private profile for an engine in the run folder (run_folder.h): the
/// settings every engine gets, the engine's accept string for pipe_name (none
/// when it is empty), and a copy of the run's first-start registry once the
/// run has one. The profile lists the sockets its engine makes, so that they
/// go with it. Empty, with *error saying why in English, when it cannot be
/// made.
std::string MakeEngineProfile(const std::string& pipe_name, std::string* error);

/// The socket of the single-instance pipe that an engine on the profile in
/// profile_dir makes: the office names it after the profile's URL.
std::string SingleInstanceSocket(const std::string& profile_dir);

/// The profile's location as the engine takes it: the value of its
/// UserInstallation bootstrap variable.
std::string ProfileUrl(const std::string& profile_dir);

/// Removes an engine's profile and the pipe sockets a killed engine leaves
/// behind.
void RemoveEngineProfile(const std::string& profile_dir);

/// Makes the run's first-start registry, once per run (until
/// DropFirstStartRegistry), before the caller's engine is launched; other
/// threads wait meanwhile. On a fresh profile the office does its first-start
/// work and then restarts itself, and while it restarts its single-instance
/// pipe is gone from /tmp, where another user could take the name. Profiles
/// with a copy of the extension registry that a first start makes skip both.
/// first_start is given a new profile without an accept string, and runs an
/// engine on it through its first start and to its end: true when the engine
/// ended by itself in time.
void PrepareFirstStartRegistry(
    const std::function<bool(const std::string& profile_dir)>& first_start);
/// Removes the run's first-start registry; later profiles start without one,
/// and the next launch makes it anew. Does nothing while one is being made.
void DropFirstStartRegistry();

}  // namespace mk::automation::uno
