// The file system over stat and opendir/readdir, and how a finished file
// reaches its name; the claims on names are name_claims-posix.cpp's.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "formats/path_parts.h"
#include "platform/name_claims.h"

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

// ---- How a finished file reaches its name ----

bool CopyAll(int from, int to) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t written = ::write(to, buffer + done, static_cast<size_t>(n - done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      done += written;
    }
  }
}

/// The folder of path, as the calls that take a folder want it.
std::string FolderOf(const std::string& path) {
  const std::string folder = FolderPart(path);
  return folder.empty() ? "." : folder;
}

/// A free hidden name beside target for a file that becomes target; a name
/// of this process, so that no other writer takes it. It fits the folder
/// whenever target does.
std::string HiddenName(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  const std::string folder = FolderPart(target);
  const std::string suffix = ".mk-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  return folder + HiddenFileName(FileNamePart(target), suffix, LongestFileName(folder));
}

/// Copies from into a new file of target's folder that has no name while
/// it is written (a run ended meanwhile leaves nothing), gives it a hidden
/// name, then target's. False when the folder's file system cannot make
/// files without a name, or the copy fails.
bool CopyUnnamed(int from, const std::string& target) {
  const int to = ::open(FolderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (to < 0) return false;
  bool ok = CopyAll(from, to) && ::fsync(to) == 0;
  const std::string self = "/proc/self/fd/" + std::to_string(to);
  std::string hidden;
  for (int attempt = 0; ok && attempt < 100; ++attempt) {
    hidden = HiddenName(target);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
    ok = errno == EEXIST;
    hidden.clear();
  }
  const int saved = errno;
  ::close(to);
  errno = saved;
  ok = ok && !hidden.empty();
  if (ok && ::rename(hidden.c_str(), target.c_str()) != 0) {
    const int failed = errno;
    ::unlink(hidden.c_str());
    errno = failed;
    ok = false;
  }
  return ok;
}

/// Copies from into a new hidden file of target's folder, then renames it
/// to target.
bool CopyHidden(int from, const std::string& target) {
  std::string hidden;
  int to = -1;
  for (int attempt = 0; to < 0 && attempt < 100; ++attempt) {
    hidden = HiddenName(target);
    to = ::open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (to < 0 && errno != EEXIST) return false;
  }
  if (to < 0) return false;
  bool ok = CopyAll(from, to) && ::fsync(to) == 0;
  ok = ::close(to) == 0 && ok && ::rename(hidden.c_str(), target.c_str()) == 0;
  if (!ok) {
    const int failed = errno;
    ::unlink(hidden.c_str());
    errno = failed;
  }
  return ok;
}

/// A rename on one file system, else a copy that gets target's name only
/// when complete. errno tells why it failed.
bool MoveIntoPlace(const std::string& written, const std::string& target) {
  if (::rename(written.c_str(), target.c_str()) == 0) return true;
  if (errno != EXDEV) return false;
  const int from = ::open(written.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return false;
  bool ok = CopyUnnamed(from, target);
  if (!ok && ::lseek(from, 0, SEEK_SET) == 0) ok = CopyHidden(from, target);
  const int saved = errno;
  ::close(from);
  errno = saved;
  return ok;
}

class PosixFileSystem : public ClaimingFileSystem {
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

  bool PlaceFile(const std::string& written, const std::string& target,
                 std::string* error) override {
    const bool placed = MoveIntoPlace(written, target);
    if (!placed && error) *error = std::strerror(errno);
    ::unlink(written.c_str());
    return placed;
  }

  void DiscardFile(const std::string& path) override {
    ::unlink(path.c_str());
    ::rmdir(FolderOf(path).c_str());
  }
};

}  // namespace

std::unique_ptr<FileSystem> FileSystem::CreateReal() { return std::make_unique<PosixFileSystem>(); }

}  // namespace mk::platform
