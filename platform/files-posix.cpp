// The file system over stat and opendir/readdir.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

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

// A claim is a hidden file beside the name it claims, locked by the
// claiming process for as long as the claim lasts. The lock goes with the
// process however it ends, so a claim file whose lock nobody holds is the
// leftover of an ended run; its process number could not tell that, as
// numbers are reused and differ between PID namespaces.
constexpr std::string_view kClaimSuffix = ".mk-claim";

std::string ClaimFile(const std::string& path) {
  const size_t name_at = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
  return path.substr(0, name_at) + "." + path.substr(name_at) + std::string(kClaimSuffix);
}

// Creates the claim file with its lock held: under a name of its own first,
// then linked to the claim's name, which fails when that exists. So no
// claimant ever finds a claim file whose lock is still to come.
int CreateLockedClaim(const std::string& claim) {
  std::string pattern = claim + "-XXXXXX";
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  const bool linked =
      ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::link(temp.data(), claim.c_str()) == 0;
  const int error = errno;
  ::unlink(temp.data());
  if (linked) return fd;
  ::close(fd);
  errno = error;
  return -1;
}

// Removes the claim file when the process that made it has ended; true when
// it is gone. Only the holder of its lock may remove it, and it checks that
// the name still means the file it locked. Anyone who may write the folder
// may put anything under a claim's name: the open never waits (a FIFO would
// block it until a writer came), and only a regular file counts as a claim.
bool RemoveVoidClaim(const std::string& claim) {
  const int fd = ::open(claim.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT;
  bool removed = false;
  struct stat held, named;
  if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::lstat(claim.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
      held.st_ino == named.st_ino) {
    removed = ::unlink(claim.c_str()) == 0;
  }
  ::close(fd);
  return removed;
}

// A name is taken by whatever stands under it, not only by a file that a
// lookup through links finds: a link, dangling or not, a folder or a FIFO
// would be replaced by the PDF or would make its store fail.
bool NameTaken(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

bool IsClaimFileName(const std::string& name) {
  return name.size() > kClaimSuffix.size() + 1 && name[0] == '.' &&
         name.compare(name.size() - kClaimSuffix.size(), kClaimSuffix.size(), kClaimSuffix) == 0;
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

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

/// A free hidden name beside target for a file that becomes target; a name
/// of this process, so that no other writer takes it.
std::string HiddenName(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  const size_t name_at = target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1;
  return target.substr(0, name_at) + "." + target.substr(name_at) + ".mk-" +
         std::to_string(::getpid()) + "-" + std::to_string(++counter);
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

// The claim files this process holds, where a run cut short can remove them
// without a lock or an allocation (DropClaimsNow). A slot is taken with a
// compare-and-swap and filled before it is marked held.
constexpr int kClaimSlots = 64;
constexpr size_t kClaimPathMax = 4096;
enum SlotState : int { kFree, kFilling, kHeld };
std::atomic<int> g_slot_state[kClaimSlots];
char g_slot_path[kClaimSlots][kClaimPathMax];

void RememberClaimFile(const std::string& claim) {
  if (claim.size() >= kClaimPathMax) return;
  for (int i = 0; i < kClaimSlots; ++i) {
    int expected = kFree;
    if (!g_slot_state[i].compare_exchange_strong(expected, kFilling)) continue;
    claim.copy(g_slot_path[i], claim.size());
    g_slot_path[i][claim.size()] = '\0';
    g_slot_state[i].store(kHeld);
    return;
  }
}

void ForgetClaimFile(const std::string& claim) {
  for (int i = 0; i < kClaimSlots; ++i) {
    if (g_slot_state[i].load() == kHeld && claim == g_slot_path[i]) {
      g_slot_state[i].store(kFree);
      return;
    }
  }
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

  bool ClaimName(const std::string& path) override {
    const std::string claim = ClaimFile(path);
    SweepVoidClaimsOnce(claim.substr(0, claim.rfind('/') + 1));
    for (int attempt = 0; attempt < 3; ++attempt) {
      const int fd = CreateLockedClaim(claim);
      if (fd >= 0) {
        // Claimed first and looked at after, so that no other claimant can
        // write the file in between.
        if (NameTaken(path)) {
          ::unlink(claim.c_str());
          ::close(fd);
          return false;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        claims_[path] = fd;
        RememberClaimFile(claim);
        return true;
      }
      // A folder that takes no claim file takes no PDF either: its store
      // fails and is reported, so the name is as free as the folder shows.
      if (errno != EEXIST) return !NameTaken(path);
      if (!RemoveVoidClaim(claim)) return false;
    }
    return false;
  }

  void ReleaseClaim(const std::string& path) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto claim = claims_.find(path);
    if (claim == claims_.end()) return;
    const std::string claim_file = ClaimFile(path);
    ForgetClaimFile(claim_file);
    ::unlink(claim_file.c_str());
    ::close(claim->second);
    claims_.erase(claim);
  }

  void DropClaimsNow() override {
    for (int i = 0; i < kClaimSlots; ++i) {
      int expected = kHeld;
      if (g_slot_state[i].compare_exchange_strong(expected, kFree)) ::unlink(g_slot_path[i]);
    }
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

 private:
  // A run killed while it held claims leaves their files in the person's
  // folder; the first claim of a later run in that folder removes them. A
  // claim file is locked from the moment it has its name, so one whose lock
  // nobody holds is void.
  void SweepVoidClaimsOnce(const std::string& folder) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!swept_folders_.insert(folder).second) return;
    }
    std::vector<FolderEntry> entries;
    if (!ListFolder(folder.empty() ? "." : folder, &entries)) return;
    for (const FolderEntry& entry : entries) {
      if (entry.kind == FolderEntry::Kind::kFile && IsClaimFileName(entry.name)) {
        RemoveVoidClaim(folder + entry.name);
      }
    }
  }

  std::mutex mutex_;
  std::map<std::string, int> claims_;  // name claimed -> the claim file, locked
  std::set<std::string> swept_folders_;
};

}  // namespace

std::unique_ptr<FileSystem> FileSystem::CreateReal() { return std::make_unique<PosixFileSystem>(); }

}  // namespace mk::platform
