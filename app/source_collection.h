// The sources of a batch: the files of a folder, and of the folders below
// it, whose names match a wildcard mask.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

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
