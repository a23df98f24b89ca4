// The engines' private profiles, and the files that engines leave behind.
// Private to the bridge's files.
#pragma once

#include <string>

// The profiles live in the run folder; its sweep of ended runs is declared
// there.
#include "platform/uno/run_folder.h"

namespace mk::automation::uno {

/// A new name for an engine's accept pipe: 128 random bits, so that nobody
/// can guess it. Empty when the kernel gives no random bits.
std::string NewPipeName();

/// The socket that the office makes for the pipe pipe_name. The office puts
/// it in /tmp, whatever TMPDIR says, where every user may make one of the
/// same name first.
std::string PipeSocket(const std::string& pipe_name);

/// A new private profile for an engine in the run folder (run_folder.h): the
/// settings every engine gets, the engine's accept string for pipe_name, and
/// a copy of the extension registry once the run keeps one. The profile
/// lists the sockets its engine makes, so that they go with it. Empty, with
/// *error saying why in English, when it cannot be made.
std::string MakeEngineProfile(const std::string& pipe_name, std::string* error);

/// The profile's location as the engine takes it: the value of its
/// UserInstallation bootstrap variable.
std::string ProfileUrl(const std::string& profile_dir);

/// Removes an engine's profile and the pipe sockets a killed engine leaves
/// behind.
void RemoveEngineProfile(const std::string& profile_dir);

/// Keeps the extension registry of an engine that has ended by itself, once
/// per run: later profiles start with a copy of it.
void KeepExtensionRegistry(const std::string& profile_dir);
/// True once the run keeps an extension registry.
bool HasKeptRegistry();
/// Removes the kept extension registry; later profiles start without one.
void DropKeptRegistry();

}  // namespace mk::automation::uno
