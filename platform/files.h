// The file system as the core sees it: what a path names, and the entries of
// a folder in the file system's own order.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace mk::platform {

enum class PathKind { kNone, kFile, kFolder };

struct FolderEntry {
  enum class Kind {
    kFile,
    kFolder,
    /// A link to a folder: it carries the folder bit, but a walk does not
    /// descend into it, so a loop of links cannot recurse for ever.
    kFolderLink,
  };
  std::string name;  ///< long name, letter case as on disk
  Kind kind = Kind::kFile;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  /// What exists at path (a link counts as what it points to); kNone when
  /// nothing does or the path cannot be examined.
  virtual PathKind GetPathKind(const std::string& path) = 0;
  /// Every entry of folder ("." and ".." and hidden entries included) in the
  /// order the file system gives them. False, with entries untouched, when the
  /// folder cannot be opened; an error while reading ends the list early.
  virtual bool ListFolder(const std::string& folder,
                          std::vector<FolderEntry>* entries) = 0;

  static std::unique_ptr<FileSystem> CreateReal();
};

}  // namespace mk::platform
