#include <string>
#include <vector>

#include "app/zed2eroFuncConsole.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "platform/paths.h"
#include "platform/services.h"

namespace mk {
namespace {

using platform::FolderEntry;

/// What one FindFiles call shares with every level of its walk.
class FolderScan {
 public:
  FolderScan(FileList& list, std::string lower_mask, bool recursive, bool include_folders,
             bool skip_folder_mask)
      : list_(list),
        mask_(std::move(lower_mask)),
        recursive_(recursive),
        include_folders_(include_folders),
        skip_folder_mask_(skip_folder_mask) {}

  /// folder_path ends with the path separator.
  void ScanFolder(const std::string& folder_path) {
    std::vector<FolderEntry> entries;
    if (!platform::files().ListFolder(folder_path, &entries)) return;
    for (const FolderEntry& entry : entries) {
      if (entry.name == "." || entry.name == "..") continue;
      if (entry.kind == FolderEntry::Kind::kFile) {
        AddFileIfWanted(folder_path, entry.name);
        continue;
      }
      if (include_folders_ && FolderIsWanted(entry.name)) {
        list_.push_back({folder_path + entry.name, SourceTag::kFolder});
      }
      // A link to a folder carries the folder bit but is never entered, so
      // that a loop of links cannot recurse for ever.
      if (recursive_ && entry.kind == FolderEntry::Kind::kFolder) {
        ScanFolder(folder_path + entry.name + platform::kPathSeparator);
      }
    }
  }

 private:
  bool NameMatches(const std::string& name) const {
    return MatchesMask(platform::locale().ToLower(name), mask_);
  }

  bool FolderIsWanted(const std::string& name) const {
    return (skip_folder_mask_ || NameMatches(name)) && IsSupportedFileType(ExtensionOf(name));
  }

  void AddFileIfWanted(const std::string& folder_path, const std::string& name) {
    if (NameMatches(name) && IsSupportedFileType(ExtensionOf(name))) {
      list_.push_back({folder_path + name, SourceTag::kFile});
    }
  }

  FileList& list_;
  const std::string mask_;
  const bool recursive_;
  const bool include_folders_;
  const bool skip_folder_mask_;
};

}  // namespace

void FindFiles(FileList& list, const std::string& folder, const std::string& mask, bool recursive,
               bool include_folders, bool skip_folder_mask) {
  FolderScan scan(list, platform::locale().ToLower(mask), recursive, include_folders,
                  skip_folder_mask);
  std::string folder_path = folder;
  if (folder_path.empty() || folder_path.back() != platform::kPathSeparator) {
    folder_path += platform::kPathSeparator;
  }
  scan.ScanFolder(folder_path);
}

bool MatchesMask(const std::string& name, const std::string& mask) {
  size_t n = 0;  // position in the name
  size_t m = 0;  // position in the mask
  bool star_passed = false;
  size_t retry_n = 0;
  size_t retry_m = 0;
  bool searching = false;  // just after a "*": looking for where the rest anchors
  for (;;) {
    const bool mask_end = m == mask.size();
    const bool name_end = n == name.size();
    if (searching) {
      if (mask_end) return true;
      const char c = mask[m];
      if (c == '*') {
        retry_m = ++m;
      } else if (c == '?') {
        if (name_end) return false;
        ++n;
        ++m;
      } else {
        const size_t found = name.find(c, n);
        if (found == std::string::npos) return false;
        retry_n = n = found + 1;
        ++m;
        searching = false;
      }
      continue;
    }
    bool retry = false;
    if (mask_end) {
      if (name_end) return true;
      retry = true;
    } else if (mask[m] == '*') {
      retry_m = ++m;
      star_passed = true;
      searching = true;
    } else if (name_end) {
      return false;
    } else if (mask[m] == '?' || mask[m] == name[n]) {
      ++n;
      ++m;
    } else {
      retry = true;
    }
    if (retry) {
      if (!star_passed) return false;
      n = retry_n;
      m = retry_m;
      searching = true;
    }
  }
}

}  // namespace mk
