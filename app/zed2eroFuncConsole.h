// The front end's routines: supported types, output names, source collection,
// and the path parts they all cut with the platform's delimiters.
#pragma once

#include <string>
#include <vector>

#include "formats/path_parts.h"
#include "platform/error.h"

namespace mk {

/// What a collected source is.
enum class SourceTag { kFile, kFolder };

/// One collected source: a full path, and a tag that tells a file from a
/// folder.
struct FileListEntry {
  std::string path;
  SourceTag tag = SourceTag::kFile;
};

/// The ordered list of collected sources; entries are only ever appended.
using FileList = std::vector<FileListEntry>;

/// True when extension (dot included), lower-cased by the ASCII rule, is one
/// of the 84 supported types. Exact match: no trimming, no prefix match.
bool IsSupportedFileType(const std::string& extension);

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

/// Appends to list every file below folder (and, with recursive, below its
/// subfolders, depth first in the file system's order) whose name matches
/// mask and whose extension is a supported type. With include_folders,
/// folders of a supported extension are listed too (tag kFolder), skipping the mask
/// test when skip_folder_mask. Names and mask are compared lower-cased by the
/// locale's rules. Links to folders are never descended into. A folder that
/// cannot be read adds nothing; nothing is reported.
void FindFiles(FileList& list, const std::string& folder, const std::string& mask, bool recursive,
               bool include_folders, bool skip_folder_mask);

/// The wildcard test: "*" is any run of characters, "?" exactly one
/// character, every other character itself; the whole name against the whole
/// mask. A character is what the locale decodes as one (on Windows, a byte);
/// a byte that decodes as none is a character of its own. A "?" right after
/// a "*" counts as it would before it (mask "*?b" matches "xbb"). Takes time
/// linear in the lengths of name and mask as long as no run of the mask
/// between two "*" is longer than 64 characters; each 64 more of the longest
/// run add a step for each character of the name.
bool MatchesMask(const std::string& name, const std::string& mask);

/// MatchesMask, adding to *steps the steps it took: the measure by which the
/// fuzz test holds its time linear in the lengths of name and mask.
bool MatchesMask(const std::string& name, const std::string& mask, size_t* steps);

}  // namespace mk
