#include "testing/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace mk::testing {

std::string TempDir::WriteFile(const std::string& name, const std::string& content) const {
  const std::string full = *this / name;
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  std::ofstream file(full, std::ios::binary);
  file << content;
  if (!file) throw std::runtime_error("cannot write " + full);
  return full;
}

std::string TempDir::MakeFolder(const std::string& name) const {
  const std::string full = *this / name;
  std::filesystem::create_directories(full);
  return full;
}

}  // namespace mk::testing
