// Test builds only: MK_TEST_ENGINE_PROGRAM names a program to start in place
// of the office suite, so that tests can run an engine that cannot start.
// MK_TEST_LEAK_ENGINE_PIPES names a file through which a test learns each
// engine's sockets before the engine starts, as a user who guessed the names
// would: their paths are written there, one a line (the pipe we connect to,
// then the single-instance pipe), and the engine starts once the test has
// taken the file away (ten seconds at most).
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "office/uno/engine_program.h"

namespace mk::automation::uno {

// MK_TEST_ALLOW_DOCUMENT_MACROS lowers both walls against the macros of
// documents, for the test that shows a document would run its own code.
bool DocumentMacrosAllowed() {
  const char* allow = std::getenv("MK_TEST_ALLOW_DOCUMENT_MACROS");
  return allow && *allow;
}

std::string EngineProgram() {
  const char* program = std::getenv("MK_TEST_ENGINE_PROGRAM");
  return program && *program ? program : MK_OFFICE_PROGRAM_DIR "/soffice";
}

void EngineAboutToStart(const std::string& accept_socket,
                        const std::string& single_instance_socket) {
  const char* leak = std::getenv("MK_TEST_LEAK_ENGINE_PIPES");
  if (!leak || !*leak) return;
  {
    std::ofstream file(std::string(leak) + ".new");
    file << accept_socket << "\n" << single_instance_socket << "\n";
  }
  if (rename((std::string(leak) + ".new").c_str(), leak) != 0) return;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  struct stat st;
  while (stat(leak, &st) == 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace mk::automation::uno
