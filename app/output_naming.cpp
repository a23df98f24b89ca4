#include <string>

#include "app/zed2eroFuncConsole.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/services.h"

namespace mk {
namespace {

constexpr const char* kPdfExtension = ".pdf";

/// Length of the folder part: up to and including the last delimiter.
size_t FolderPartLength(const std::string& path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (platform::IsPathDelimiter(path[i - 1])) return i;
  }
  return 0;
}

// An empty folder is the current folder: joining it with a separator would
// name the root instead, and a PDF there would decide the name of one here.
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || platform::IsPathDelimiter(folder.back())) return folder + name;
  return folder + platform::kPathSeparator + name;
}

std::string NumberedStem(const std::string& stem, int n) {
  return stem + " (" + std::to_string(n) + ")";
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
  return name.substr(0, name.size() - ExtensionOf(name).size());
}

std::string OutputFolder(const std::string& destination_path, const std::string& source_file) {
  const std::string destination = FolderPart(destination_path);
  return destination.empty() ? FolderPart(source_file) : destination;
}

std::string OutputPath(const std::string& output_folder, const std::string& source_file) {
  return output_folder + StemOf(source_file) + kPdfExtension;
}

std::string MakeUniqueOutputName(const std::string& folder, const std::string& source_path) {
  const std::string stem = StemOf(source_path);
  std::string candidate = stem + kPdfExtension;
  int n = 0;
  while (platform::files().GetPathKind(JoinPath(folder, candidate)) == platform::PathKind::kFile) {
    ++n;
    candidate = NumberedStem(stem, n) + kPdfExtension;
  }
  if (n == 0) return source_path;
  return FolderPart(source_path) + NumberedStem(stem, n) + ExtensionOf(source_path);
}

}  // namespace mk
