/*
 * Returns the mk executable path held by the MK_EXE_PATH macro.
 */
#include "testing/built_mk.h"

namespace mk::testing {

std::string BuiltMkPath() { return MK_EXE_PATH; }

}  // namespace mk::testing
