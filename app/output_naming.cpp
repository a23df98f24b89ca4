#include <string>

#include "app/messages.h"
#include "app/output_naming.h"
#include "formats/causes.h"
#include "formats/path_parts.h"
#include "formats/paths.h"
#include "platform/files.h"
#include "platform/services.h"

namespace mk {
namespace {

constexpr const char* kPdfExtension = ".pdf";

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

PdfNameFailed::PdfNameFailed(const std::string& pdf, const std::string& reason)
    : Error(messages::kConversionErrorClass, CauseText(FailureCause::kNotPlaced, pdf, reason)),
      pdf_(pdf) {}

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
  // A name is free when no file has it and no other run has claimed it for a
  // PDF it is about to write; taking it is one step, so two runs that write
  // into one folder never choose the same name. A name the system cannot
  // tell about ends the search: taking it for taken would try names for ever
  // where each is longer than the file system takes, or in a folder that
  // may not be searched.
  for (;;) {
    const std::string pdf = JoinPath(folder, candidate);
    std::string reason;
    const platform::ClaimResult claim = platform::files().ClaimName(pdf, &reason);
    if (claim == platform::ClaimResult::kClaimed) break;
    if (claim == platform::ClaimResult::kFailed) throw PdfNameFailed(pdf, reason);
    ++n;
    candidate = NumberedStem(stem, n) + kPdfExtension;
  }
  if (n == 0) return source_path;
  return FolderPart(source_path) + NumberedStem(stem, n) + ExtensionOf(source_path);
}

}  // namespace mk
