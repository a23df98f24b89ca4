/*
 * Cuts a path into folder, file name, extension and stem, and changes the case of ASCII letters
 * only. The three name functions all build on one folder length, so the extension and stem are
 * looked for only after the last delimiter.
 */
#include "formats/path_parts.h"

#include "formats/paths.h"

namespace mk {
namespace {

/// Length of the folder part: up to and including the last delimiter.
size_t FolderPartLength(const std::string& path) {
  // Scans from the end, so the first delimiter met is the last one. For "/temp/test.doc" it
  // returns 6, and with no delimiter it returns 0, so the whole path is the name.
  for (size_t i = path.size(); i > 0; --i) {
    if (platform::IsPathDelimiter(path[i - 1])) return i;
  }
  return 0;
}

}  // namespace

std::string FolderPart(const std::string& path) { return path.substr(0, FolderPartLength(path)); }

std::string FileNamePart(const std::string& path) { return path.substr(FolderPartLength(path)); }

std::string ExtensionOf(const std::string& path) {
  const std::string name = FileNamePart(path);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string StemOf(const std::string& path) {
  const std::string name = FileNamePart(path);
  // Drops the extension's length rather than cutting at a dot, so ".doc" gives an empty stem and
  // "name." gives "name".
  return name.substr(0, name.size() - ExtensionOf(name).size());
}

std::string AsciiLowerCase(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string AsciiUpperCase(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace mk
