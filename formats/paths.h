// Path delimiters of the platform. The core cuts folder, file-name part and
// extension of a path with these and nothing else.
#pragma once

#include <string>

namespace mk::platform {

#ifdef _WIN32
/// Separator that joins a folder and a name.
constexpr char kPathSeparator = '\\';
/// True for every byte that ends the folder part of a path.
constexpr bool IsPathDelimiter(char c) { return c == '\\' || c == ':'; }
#else
constexpr char kPathSeparator = '/';
constexpr bool IsPathDelimiter(char c) { return c == '/'; }
#endif

}  // namespace mk::platform
