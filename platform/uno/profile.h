// The engines' private profiles, and the files that engines leave behind.
// Private to the bridge's files.
#pragma once

#include <string>

namespace mk::automation::uno {

/// A new private profile for an engine in the run's folder in the temporary
/// folder: the settings every engine gets, and a copy of the extension
/// registry once the run keeps one. Empty when it cannot be made. The run's
/// folder is there while it holds anything, locked by this process.
std::string MakeEngineProfile();

/// A new name for the pipe of the engine with the profile given: unique, and
/// marked with the run, so that a later run can tell when it has been left.
std::string EnginePipeName(const std::string& profile_dir);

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
/// watchdog or Ctrl+C ends a run at once; a kill ends it anyhow) left
/// behind: profiles and sockets. A run is known to have ended when nobody
/// holds its lock, never by a process number.
void SweepLeftovers();

}  // namespace mk::automation::uno
