// The program that the bridge starts as an engine. Two definitions exist,
// and every executable links exactly one: engine_program.cpp (the office
// suite's launcher) in the shipped tool, engine_program_seam.cpp in tests.
#pragma once

#include <string>

namespace mk::automation::uno {

/// The path of the program to start as an engine.
std::string EngineProgram();

/// Called with the paths of the sockets that an engine will listen on (the
/// pipe we connect to, and the office's single-instance pipe), just before
/// the engine starts. Does nothing in the shipped tool; a test may learn the
/// names through it, as a user who guessed them would.
void EngineAboutToStart(const std::string& accept_socket,
                        const std::string& single_instance_socket);

/// True when a test has lowered both walls against the macros of documents
/// (the load's macro mode and the profile's macro settings), to show that a
/// document would run its own code. Always false in the shipped tool.
bool DocumentMacrosAllowed();

}  // namespace mk::automation::uno
