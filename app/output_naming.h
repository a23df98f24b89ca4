// The name and folder of a document's PDF, and a free name claimed for it.
#pragma once

#include <string>

#include "platform/error.h"

namespace mk {

/// The folder the PDF goes to: the folder part of destination_path when that
/// is not empty, otherwise the folder part of source_file.
std::string OutputFolder(const std::string& destination_path, const std::string& source_file);

/// output_folder followed by the file-name part of source_file with its
/// extension replaced by ".pdf" (appended when it has none).
std::string OutputPath(const std::string& output_folder, const std::string& source_file);

/// source_path with its stem changed to stem + " (n)", n the smallest count
/// from 1 for which no file stem + " (n).pdf" exists in folder; source_path
/// unchanged when stem + ".pdf" is free. A folder of a candidate's name
/// counts as free. An empty folder means the current folder. The name found
/// is claimed (FileSystem::ClaimName). Throws PdfNameFailed at the first
/// candidate that the file system can tell neither free nor taken.
std::string MakeUniqueOutputName(const std::string& folder, const std::string& source_path);

/// No name could be found for a PDF: the file system could not tell whether
/// the candidate pdf is free, for reason (the system's text). A later
/// candidate would fare no better; the document fails.
class PdfNameFailed : public Error {
 public:
  PdfNameFailed(const std::string& pdf, const std::string& reason);
  const std::string& pdf() const { return pdf_; }

 private:
  std::string pdf_;
};

}  // namespace mk
