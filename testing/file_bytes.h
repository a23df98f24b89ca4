// Reading what a test's subject wrote.
#pragma once

#include <string>

namespace mk::testing {

/// The bytes of the file at path; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
/// True when something, a dangling link too, is at path.
bool PathExists(const std::string& path);

}  // namespace mk::testing
