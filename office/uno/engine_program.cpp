/*
 * Shipped definitions: the suite's launcher as engine, document macros never allowed, no notice
 * before a start.
 */
#include "office/uno/engine_program.h"

namespace mk::automation::uno {

std::string EngineProgram() { return MK_OFFICE_PROGRAM_DIR "/soffice"; }

bool DocumentMacrosAllowed() { return false; }

void EngineAboutToStart(const std::string&, const std::string&) {}

}  // namespace mk::automation::uno
