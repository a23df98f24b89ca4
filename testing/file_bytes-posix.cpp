/*
 * Reads a file whole in binary mode, and tests for a path with lstat, which does not follow a
 * final link.
 */
#include "testing/file_bytes.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace mk::testing {

std::string ReadFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

bool PathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace mk::testing
