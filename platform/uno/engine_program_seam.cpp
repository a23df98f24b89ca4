// Test builds only: MK_TEST_ENGINE_PROGRAM names a program to start in place
// of the office suite, so that tests can run an engine that cannot start.
#include <cstdlib>

#include "platform/uno/engine_program.h"

namespace mk::automation::uno {

std::string EngineProgram() {
  const char* program = std::getenv("MK_TEST_ENGINE_PROGRAM");
  return program && *program ? program : MK_OFFICE_PROGRAM_DIR "/soffice";
}

}  // namespace mk::automation::uno
