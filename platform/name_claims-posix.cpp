// Name claims over claim files that their process keeps locked (flock): the
// lock goes with the process however it ends, so a claim file whose lock
// nobody holds is the leftover of an ended run; its process number could not
// tell that, as numbers are reused and differ between PID namespaces.
#include "platform/name_claims.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include "formats/path_parts.h"

namespace mk::platform {
namespace {

/// What mkostemp adds to the claim file's name while it is made.
constexpr std::string_view kTempSuffix = "-XXXXXX";

std::string ClaimFileOf(const std::string& path) {
  const std::string folder = FolderPart(path);
  return folder + ClaimFileName(FileNamePart(path), LongestFileName(folder) - kTempSuffix.size());
}

// Creates the claim file with its lock held: under a name of its own first,
// then linked to the claim's name, which fails when that exists. So no
// claimant ever finds a claim file whose lock is still to come.
int CreateLockedClaim(const std::string& claim) {
  std::string pattern = claim + std::string(kTempSuffix);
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
// would be replaced by the PDF or would make its store fail. Only "no such
// file" makes it free; any other error leaves it unknown.
ClaimResult LookAt(const std::string& path, std::string* reason) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return ClaimResult::kTaken;
  if (errno == ENOENT) return ClaimResult::kClaimed;
  if (reason) *reason = std::strerror(errno);
  return ClaimResult::kFailed;
}

// The claim files this process holds, where a run cut short can remove them
// without a lock or an allocation (DropNow). A slot is taken with a
// compare-and-swap and filled before it is marked held. The list grows by a
// slot whenever every slot is held, to the most claims held at once, and
// never shrinks: DropNow may walk it at any moment.
enum SlotState : int { kFree, kFilling, kHeld };
struct ClaimSlot {
  std::atomic<int> state{kFilling};
  char path[PATH_MAX];
  ClaimSlot* next = nullptr;
};
std::atomic<ClaimSlot*> g_slots{nullptr};

/// Counts a claim for as long as it is under way.
class ClaimUnderWay {
 public:
  explicit ClaimUnderWay(std::atomic<int>& count) : count_(count) { ++count_; }
  ~ClaimUnderWay() { --count_; }
  ClaimUnderWay(const ClaimUnderWay&) = delete;
  ClaimUnderWay& operator=(const ClaimUnderWay&) = delete;

 private:
  std::atomic<int>& count_;
};

/// claim is shorter than PATH_MAX, as every path that the system took is.
void RememberClaimFile(const std::string& claim) {
  ClaimSlot* slot = g_slots.load();
  for (; slot != nullptr; slot = slot->next) {
    int expected = kFree;
    if (slot->state.compare_exchange_strong(expected, kFilling)) break;
  }
  if (slot == nullptr) {
    slot = new ClaimSlot;  // kFilling until it is filled
    slot->next = g_slots.load();
    while (!g_slots.compare_exchange_weak(slot->next, slot)) {
    }
  }
  claim.copy(slot->path, claim.size());
  slot->path[claim.size()] = '\0';
  slot->state.store(kHeld);
}

/// False when DropNow has taken the claim file first (and removed it).
bool ForgetClaimFile(const std::string& claim) {
  for (ClaimSlot* slot = g_slots.load(); slot != nullptr; slot = slot->next) {
    int expected = kHeld;
    if (slot->state.load() == kHeld && claim == slot->path &&
        slot->state.compare_exchange_strong(expected, kFree)) {
      return true;
    }
  }
  return false;
}

class PosixNameClaims : public NameClaims {
 public:
  explicit PosixNameClaims(FileSystem& files) : files_(files) {}

  ClaimResult Claim(const std::string& path, std::string* reason) override {
    const ClaimUnderWay counted(claiming_);
    if (dropped_) return RunEnding(reason);
    const ClaimResult result = ClaimUnlessDropped(path, reason);
    // DropNow may have walked the slots before this claim was in them.
    if (result == ClaimResult::kClaimed && dropped_) {
      Release(path);
      return RunEnding(reason);
    }
    return result;
  }

  void Release(const std::string& path) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto claim = claims_.find(path);
    if (claim == claims_.end()) return;
    // Once dropped, the name may be another process's claim already.
    if (ForgetClaimFile(claim->second.file)) ::unlink(claim->second.file.c_str());
    ::close(claim->second.fd);
    claims_.erase(claim);
  }

  void DropNow() override {
    dropped_ = true;
    // A claim under way finishes first, so that none makes its file after
    // the walk; one stuck in the file system is not waited for long.
    const timespec pause = {0, 10 * 1000 * 1000};
    for (int round = 0; round < 200 && claiming_.load() > 0; ++round) nanosleep(&pause, nullptr);
    for (ClaimSlot* slot = g_slots.load(); slot != nullptr; slot = slot->next) {
      int expected = kHeld;
      if (slot->state.compare_exchange_strong(expected, kFree)) ::unlink(slot->path);
    }
  }

 private:
  static ClaimResult RunEnding(std::string* reason) {
    if (reason) *reason = "the run is ending";
    return ClaimResult::kFailed;
  }

  ClaimResult ClaimUnlessDropped(const std::string& path, std::string* reason) {
    const std::string claim = ClaimFileOf(path);
    if (claim.size() >= PATH_MAX) {
      if (reason) *reason = std::strerror(ENAMETOOLONG);
      return ClaimResult::kFailed;
    }
    SweepVoidClaimsOnce(FolderPart(claim));
    for (int attempt = 0; attempt < 3; ++attempt) {
      const int fd = CreateLockedClaim(claim);
      if (fd >= 0) {
        // Claimed first and looked at after, so that no other claimant can
        // write the file in between.
        const ClaimResult name = LookAt(path, reason);
        if (name != ClaimResult::kClaimed) {
          ::unlink(claim.c_str());
          ::close(fd);
          return name;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        claims_[path] = {fd, claim};
        RememberClaimFile(claim);
        return ClaimResult::kClaimed;
      }
      // A folder that takes no claim file takes no PDF either.
      if (errno != EEXIST) {
        if (reason) *reason = std::strerror(errno);
        return ClaimResult::kFailed;
      }
      if (!RemoveVoidClaim(claim)) return ClaimResult::kTaken;
    }
    return ClaimResult::kTaken;
  }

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
    if (!files_.ListFolder(folder.empty() ? "." : folder, &entries)) return;
    for (const FolderEntry& entry : entries) {
      if (entry.kind == FolderEntry::Kind::kFile && IsClaimFileName(entry.name)) {
        RemoveVoidClaim(folder + entry.name);
      }
    }
  }

  struct Held {
    int fd;            ///< the claim file, locked
    std::string file;  ///< its path
  };

  FileSystem& files_;
  std::mutex mutex_;
  std::map<std::string, Held> claims_;  // by the name claimed
  std::set<std::string> swept_folders_;
  // A run cut short drops its claims once (DropNow) and takes none after;
  // claims under way are counted, so that the drop can wait for them.
  std::atomic<bool> dropped_{false};
  std::atomic<int> claiming_{0};
};

}  // namespace

size_t LongestFileName(const std::string& folder) {
  const long name_max = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return name_max > 0 ? static_cast<size_t>(name_max) : NAME_MAX;
}

std::unique_ptr<NameClaims> NameClaims::CreateReal(FileSystem& files) {
  return std::make_unique<PosixNameClaims>(files);
}

}  // namespace mk::platform
