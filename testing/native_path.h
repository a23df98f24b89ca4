// Paths that tests write with "/", on every platform.
#pragma once

#include <string>

#include "formats/paths.h"

namespace mk::testing {

/// path with every "/" replaced by the platform's path separator.
inline std::string Native(std::string path) {
  for (char& c : path) {
    if (c == '/') c = platform::kPathSeparator;
  }
  return path;
}

}  // namespace mk::testing
