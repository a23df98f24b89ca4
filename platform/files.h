// The file system as the core sees it: what a path names, and the entries of
// a folder in the file system's own order.
#pragma once

#include <cstdint>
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

/// What tells one version of a file from the next: its size and the time it
/// was last written.
struct FileStamp {
  int64_t size = 0;
  int64_t modified_ns = 0;  ///< since the platform's epoch
  bool operator==(const FileStamp& other) const {
    return size == other.size && modified_ns == other.modified_ns;
  }
  bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

/// What came of claiming a file name.
enum class ClaimResult {
  kClaimed,
  /// Something stands under the name, or a running process claims it.
  kTaken,
  /// The system could tell neither: the name does not fit the file system,
  /// or the folder may not be searched or written. The next name would fare
  /// no better.
  kFailed,
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  /// What exists at path (a link counts as what it points to); kNone when
  /// no file does or the path cannot be examined.
  virtual PathKind GetPathKind(const std::string& path) = 0;
  /// Every entry of folder ("." and ".." and hidden entries included) in the
  /// order the file system gives them. False, with entries untouched, when the
  /// folder cannot be opened; an error while reading ends the list early.
  virtual bool ListFolder(const std::string& folder, std::vector<FolderEntry>* entries) = 0;
  /// The stamp of the file at path (a link counts as what it points to);
  /// false when no file is there or the platform cannot tell, which is all
  /// this default knows. Lets the tool see whether a store rewrote a file.
  virtual bool GetFileStamp(const std::string& path, FileStamp* stamp) {
    (void)path;
    (void)stamp;
    return false;
  }

  /// Claims the file name path for a file that this process is about to
  /// write: kClaimed when nothing of that name exists (a link that points
  /// nowhere included) and no running process holds a claim on it, decided
  /// atomically with every other claimant. The claim lasts until
  /// ReleaseClaim or the end of the process, and it shows nowhere under the
  /// name itself: a process killed while it holds one leaves no file of that
  /// name. A claim of a process that has ended is void. kFailed, with the
  /// system's text in *reason, when the name cannot be claimed or looked at.
  virtual ClaimResult ClaimName(const std::string& path, std::string* reason) = 0;
  /// Gives a claim of this process back; nothing when path is not claimed.
  virtual void ReleaseClaim(const std::string& path) = 0;
  /// Removes the claims that this process holds, for a run that is being
  /// cut short: takes no lock and allocates nothing, so that it may run
  /// while any other thread is held anywhere; it waits a moment for claims
  /// under way. The claims are void after it, and no name is claimed after
  /// it (kFailed).
  virtual void DropClaimsNow() = 0;

  /// Moves the finished file at written to target, replacing what is there,
  /// so that target is never a partial file: a rename where both are on one
  /// file system, else a copy that gets target's name only once it is
  /// complete. written is gone afterwards either way. False, with the
  /// system's reason in *error, when target could not be given the file.
  virtual bool PlaceFile(const std::string& written, const std::string& target,
                         std::string* error) = 0;
  /// Removes the file at path, and its folder when that is left empty; for
  /// a file that was written for a place it is not to take.
  virtual void DiscardFile(const std::string& path) = 0;

  static std::unique_ptr<FileSystem> CreateReal();
};

}  // namespace mk::platform
