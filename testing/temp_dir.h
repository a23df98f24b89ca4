// A temporary folder of a test's own, with the files the test puts in it.
#pragma once

#include <string>

namespace mk::testing {

/// A fresh folder under the system's temporary folder, removed with all its
/// content when the object goes. Names given to it are relative paths with
/// "/" between their parts; the paths it returns are the system's own
/// ("\" between the parts on Windows).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  /// The full path of name inside the folder.
  std::string operator/(const std::string& name) const;
  /// Writes a file (creating missing folders) and returns its full path.
  std::string WriteFile(const std::string& name, const std::string& content) const;
  /// Creates a folder (and missing parents) and returns its full path.
  std::string MakeFolder(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace mk::testing
