// The file system over stat and opendir/readdir.
#include "platform/files.h"

#include <dirent.h>
#include <sys/stat.h>

namespace mk::platform {
namespace {

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What an entry counts as in a walk. A link is judged by what it points to,
// but a link to a folder stays a link so that the walk does not follow it;
// a dangling link is a file, as the name of something that is not a folder.
FolderEntry::Kind KindOf(const std::string& folder, const struct dirent& entry) {
  std::string path = folder;
  if (path.back() != '/') path += '/';
  path += entry.d_name;
  unsigned char type = entry.d_type;
  if (type == DT_UNKNOWN) {
    // Some file systems do not fill d_type.
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return FolderEntry::Kind::kFile;
    type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
  }
  if (type == DT_DIR) return FolderEntry::Kind::kFolder;
  if (type == DT_LNK && IsFolder(path)) return FolderEntry::Kind::kFolderLink;
  return FolderEntry::Kind::kFile;
}

class PosixFileSystem : public FileSystem {
 public:
  PathKind GetPathKind(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return PathKind::kNone;
    return S_ISDIR(st.st_mode) ? PathKind::kFolder : PathKind::kFile;
  }

  bool GetFileStamp(const std::string& path, FileStamp* stamp) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    stamp->size = static_cast<int64_t>(st.st_size);
    stamp->modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
  }

  bool ListFolder(const std::string& folder, std::vector<FolderEntry>* entries) override {
    DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
    if (dir == nullptr) return false;
    std::vector<FolderEntry> listing;
    // readdir gives null both at the end and on an error; either ends the list.
    while (const struct dirent* entry = ::readdir(dir)) {
      listing.push_back({entry->d_name, KindOf(folder, *entry)});
    }
    ::closedir(dir);
    *entries = std::move(listing);
    return true;
  }
};

}  // namespace

std::unique_ptr<FileSystem> FileSystem::CreateReal() { return std::make_unique<PosixFileSystem>(); }

}  // namespace mk::platform
