// The mk executable of this build, for tests that run it as a process. Only
// those link mk_built_mk and wait for mk to be linked; unit tests do not.
#pragma once

#include <string>

namespace mk::testing {

/// The path of the mk executable of this build.
std::string BuiltMkPath();

}  // namespace mk::testing
