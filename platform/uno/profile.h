// The engines' private profiles, and the files that engines leave behind.
// Private to the bridge's files.
#pragma once

#include <string>

namespace mk::automation::uno {

/// A new private profile for an engine in the temporary folder: the settings
/// every engine gets, and a copy of the extension registry once the run
/// keeps one. Empty when it cannot be made.
std::string MakeEngineProfile();

/// Removes an engine's profile and the pipe sockets a killed engine leaves
/// behind: pipe_name's and the one named after the profile.
void RemoveEngineFiles(const std::string& profile_dir, const std::string& pipe_name);

/// Keeps the extension registry of an engine that has ended by itself, once
/// per run: later profiles start with a copy of it.
void KeepExtensionRegistry(const std::string& profile_dir);
/// True once the run keeps an extension registry.
bool HasKeptRegistry();
/// Removes the kept extension registry; later profiles start without one.
void DropKeptRegistry();

/// Removes what the engines of runs that ended without stopping them (a
/// watchdog or Ctrl+C ends a run at once) left behind: profiles and sockets.
void SweepLeftovers();

}  // namespace mk::automation::uno
