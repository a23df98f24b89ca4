/*
 * Portable form of the same helpers: a binary read of the whole file, and existence taken from
 * symlink_status, so a dangling link still counts.
 */
#include "testing/file_bytes.h"

#include <filesystem>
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
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

}  // namespace mk::testing
