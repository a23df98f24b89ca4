// Test builds only: MK_TEST_ENGINE_PROGRAM names a program to start in place
// of the office suite, so that tests can run an engine that cannot start.
// Linked into test executables ahead of mk_core, it takes the place of
// uno_engine_program.cpp.
#include <cstdlib>

#include "platform/uno_engine.h"

namespace mk::automation::uno {

std::string EngineProgram() {
  const char* program = std::getenv("MK_TEST_ENGINE_PROGRAM");
  return program && *program ? program : MK_OFFICE_PROGRAM_DIR "/soffice";
}

}  // namespace mk::automation::uno
