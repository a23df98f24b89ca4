#include "office/uno/run_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/system-posix.h"

namespace mk::automation::uno {

namespace {

// Everything that this process's engines may leave behind sits in one folder
// of the run, or is listed there (the pipes' sockets, which the office puts
// in /tmp). A lock that the process holds on a file in the folder says that
// the run lives: the kernel drops it when the process ends, however it ends,
// and neither a PID namespace nor a reused process number can fake it.
//
// A run folder is made under another name (mk-new-*), locked, and only then
// renamed to its own (mk-run-*): a sweep takes a run folder without a lock
// file for one that its run is removing, and must never see one that is
// still being made.
constexpr const char kRunPrefix[] = "mk-run-";
constexpr const char kNewPrefix[] = "mk-new-";
static_assert(sizeof kRunPrefix == sizeof kNewPrefix);
constexpr size_t kPrefixLength = sizeof kRunPrefix - 1;
constexpr size_t kRunNameLength = kPrefixLength + 6;  // mkdtemp's six characters
constexpr const char kRunLock[] = "lock";

/// Takes the lock of a run on fd, at once or not at all. An open-file lock:
/// it belongs to this open file, which no engine shares (engines get no
/// descriptor of ours, and the guard closes its copies at once), and no
/// other descriptor of ours on the file drops it.
bool LockRun(int fd) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

/// This process's run folder while it holds anything: the engines' profiles,
/// the kept extension registry and the staging folders.
struct Run {
  std::mutex mutex;
  std::string folder;
  int lock = -1;
  int folders = 0;
  /// The folders of PDFs on their way, until the run lets them go.
  std::vector<std::string> staging;
};

Run& TheRun() {
  static auto* run = new Run;
  return *run;
}

bool SameFile(int fd, const std::string& path) {
  struct stat by_fd, by_path;
  return fstat(fd, &by_fd) == 0 && stat(path.c_str(), &by_path) == 0 &&
         by_fd.st_dev == by_path.st_dev && by_fd.st_ino == by_path.st_ino;
}

/// Renames the folder from to to, unless to exists.
bool MoveIntoPlace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without RENAME_NOREPLACE: mkdtemp's six characters are
  // unique among the folders being made, and a leftover of that name is ours
  // or nobody's.
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return rename(from.c_str(), to.c_str()) == 0;
}

/// Makes the run folder and takes its lock. Another run's sweep may take the
/// new folder for a leftover in the moment before it is locked; the folder
/// is then made anew.
bool OpenRun(Run& run) {
  const std::string temp = platform::TempFolder();
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string fresh = temp + "/" + kNewPrefix + "XXXXXX";
    if (!mkdtemp(fresh.data())) return false;
    const std::string folder = temp + "/" + kRunPrefix + fresh.substr(fresh.size() - 6);
    int fd = open((fresh + "/" + kRunLock).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 && LockRun(fd) && MoveIntoPlace(fresh, folder) &&
        SameFile(fd, folder + "/" + kRunLock)) {
      run.folder = folder;
      run.lock = fd;
      return true;
    }
    const int error = errno;
    if (fd >= 0) close(fd);
    RemoveTree(fresh);
    errno = error;
  }
  return false;
}

/// Removes the run folder once it holds nothing; a later engine opens a new
/// one.
void CloseRunIfEmpty(Run& run) {
  if (run.folders > 0 || run.lock < 0) return;
  const int error = errno;
  unlink((run.folder + "/" + kRunLock).c_str());
  rmdir(run.folder.c_str());
  close(run.lock);
  run.lock = -1;
  run.folder.clear();
  errno = error;
}

// ---- Removal by system calls alone, for the guard as for the run ----

bool IsDots(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

/// Calls visit(dir, name) for each entry of the folder open as dir but "."
/// and "..", in passes until a pass finds none or passes run out: removing
/// entries while reading may make a pass miss some.
template <typename Visit>
void ForEachEntry(int dir, int passes, Visit visit) {
  alignas(8) char buffer[4096];
  for (int pass = 0; pass < passes; ++pass) {
    if (lseek(dir, 0, SEEK_SET) != 0) return;
    bool found = false;
    for (;;) {
      ssize_t length = getdents64(dir, buffer, sizeof buffer);
      if (length <= 0) break;
      for (ssize_t at = 0; at < length;) {
        auto* entry = reinterpret_cast<dirent64*>(buffer + at);
        at += entry->d_reclen;
        if (IsDots(entry->d_name)) continue;
        found = true;
        visit(dir, entry->d_name);
      }
    }
    if (!found) return;
  }
}

void RemoveAt(int dir, const char* name);

void EmptyFolder(int dir) {
  ForEachEntry(dir, 4, [](int at, const char* name) { RemoveAt(at, name); });
}

/// Removes the entry name of the folder open as dir, all below it included.
void RemoveAt(int dir, const char* name) {
  if (unlinkat(dir, name, 0) == 0 || errno != EISDIR) return;
  int sub = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (sub >= 0) {
    EmptyFolder(sub);
    close(sub);
  }
  unlinkat(dir, name, AT_REMOVEDIR);
}

/// Removes the sockets that the list of the folder open as dir names. A name
/// in /tmp is removed only while it is a socket of ours: in a folder that
/// others may write, whatever stands there now may be anybody's.
void RemoveListedSockets(int dir) {
  int list = openat(dir, kSocketList, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (list < 0) return;
  char text[8192];
  ssize_t length = read(list, text, sizeof text - 1);
  close(list);
  if (length <= 0) return;
  text[length] = '\0';
  const uid_t us = geteuid();
  for (char* line = text; *line != '\0';) {
    char* end = line;
    while (*end != '\0' && *end != '\n') ++end;
    const bool last = *end == '\0';
    *end = '\0';
    struct stat st;
    if (line[0] == '/' && lstat(line, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == us) {
      unlink(line);
    }
    if (last) break;
    line = end + 1;
  }
}

void RemoveListedSocketsAt(int dir, const char* name) {
  int sub = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (sub < 0) return;
  RemoveListedSockets(sub);
  close(sub);
}

/// Removes the run folder folder, the sockets its folders list first, unless
/// a live run holds the lock in it; one without a lock file is removed only
/// when without_lock says so. Only system calls (RemoveRunIfEnded).
void RemoveIfUnlocked(const char* folder, bool without_lock) {
  int dir = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return;
  struct stat st;
  if (fstat(dir, &st) == 0 && st.st_uid == geteuid()) {
    // A run folder whose lock file is gone is being removed by its run.
    int lock = openat(dir, kRunLock, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (lock < 0 ? errno == ENOENT && without_lock : LockRun(lock)) {
      ForEachEntry(dir, 1, RemoveListedSocketsAt);
      EmptyFolder(dir);
      rmdir(folder);
    }
    if (lock >= 0) close(lock);
  }
  close(dir);
}

}  // namespace

std::string RandomName() {
  unsigned char bits[16];
  if (getrandom(bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) return "";
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name;
  for (unsigned char byte : bits) {
    name += kDigits[byte >> 4];
    name += kDigits[byte & 15];
  }
  return name;
}

std::string MakeFolderInRun(const char* prefix) {
  Run& run = TheRun();
  std::lock_guard<std::mutex> lock(run.mutex);
  struct stat st;
  if (run.lock >= 0 && lstat(run.folder.c_str(), &st) != 0 && errno == ENOENT) {
    // Something removed the run folder under the run (a cleaner of the
    // temporary folder): what was in it is lost, and a new one serves.
    close(run.lock);
    run.lock = -1;
    run.folders = 0;
    run.folder.clear();
  }
  if (run.lock < 0 && !OpenRun(run)) return "";
  const std::string name = RandomName();
  const std::string folder = run.folder + "/" + prefix + name;
  if (name.empty() || mkdir(folder.c_str(), 0700) != 0) {
    CloseRunIfEmpty(run);
    return "";
  }
  ++run.folders;
  return folder;
}

void RemoveFolderInRun(const std::string& folder) {
  RemoveListedSocketsAt(AT_FDCWD, folder.c_str());
  RemoveTree(folder);
  Run& run = TheRun();
  std::lock_guard<std::mutex> lock(run.mutex);
  // A folder of a run folder that was removed under the run is not counted
  // in the one that replaced it.
  if (run.lock < 0 || RunFolderOf(folder) != run.folder) return;
  --run.folders;
  CloseRunIfEmpty(run);
}

std::string CurrentRunFolder() {
  Run& run = TheRun();
  std::lock_guard<std::mutex> lock(run.mutex);
  return run.lock >= 0 ? run.folder : "";
}

bool RemoveEndedRunFolder(const std::string& folder) {
  const size_t slash = folder.rfind('/');
  if (folder.empty() || folder[0] != '/' || slash == std::string::npos ||
      folder.size() - slash - 1 != kRunNameLength ||
      folder.compare(slash + 1, kPrefixLength, kRunPrefix) != 0) {
    return false;
  }
  // Only a folder with its lock file: one without is being made or removed
  // by its own run.
  RemoveIfUnlocked(folder.c_str(), false);
  struct stat st;
  return lstat(folder.c_str(), &st) != 0 && errno == ENOENT;
}

std::string MakeStagingFolder() {
  std::string folder = MakeFolderInRun("pdf-");
  if (folder.empty()) return "";
  Run& run = TheRun();
  std::lock_guard<std::mutex> lock(run.mutex);
  run.staging.push_back(folder);
  return folder;
}

void RemoveStagingFolders() {
  std::vector<std::string> staging;
  {
    Run& run = TheRun();
    std::lock_guard<std::mutex> lock(run.mutex);
    staging.swap(run.staging);
  }
  for (const std::string& folder : staging) RemoveFolderInRun(folder);
}

std::string RunFolderOf(const std::string& folder_in_run) {
  return folder_in_run.substr(0, folder_in_run.rfind('/'));
}

void SweepLeftovers() {
  const std::string temp = platform::TempFolder();
  for (const auto& name : FolderNames(temp)) {
    if (name.size() != kRunNameLength) continue;
    const std::string folder = temp + "/" + name;
    if (name.compare(0, kPrefixLength, kRunPrefix) == 0) {
      RemoveIfUnlocked(folder.c_str(), true);
    } else if (name.compare(0, kPrefixLength, kNewPrefix) == 0) {
      // One without its lock file yet is being made.
      RemoveIfUnlocked(folder.c_str(), false);
    }
  }
}

void RemoveRunIfEnded(const char* folder) { RemoveIfUnlocked(folder, true); }

void RemoveTree(const std::string& path) {
  if (!path.empty()) RemoveAt(AT_FDCWD, path.c_str());
}

bool IsFileSystemFailure(int error) {
  return error == ENOSPC || error == EDQUOT || error == EIO || error == EROFS || error == EFBIG;
}

std::string TempFolderWriteFailure() {
  const std::string folder = platform::TempFolder();
  // A file without a name leaves nothing behind; where the file system has
  // none, a named one is removed at once.
  int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
    std::string name = folder + "/.mk-room-XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
  }
  if (fd < 0) return IsFileSystemFailure(errno) ? folder + ": " + platform::ErrorText(errno) : "";
  int error = posix_fallocate(fd, 0, kRoomForAnEngine);
  if (error == EOPNOTSUPP || error == EINVAL) {
    struct statvfs room;
    error = fstatvfs(fd, &room) == 0 &&
                    static_cast<long long>(room.f_bavail) * static_cast<long long>(room.f_frsize) <
                        kRoomForAnEngine
                ? ENOSPC
                : 0;
  }
  close(fd);
  return IsFileSystemFailure(error) ? folder + ": " + platform::ErrorText(error) : "";
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
    closedir(dir);
  }
  return names;
}

}  // namespace mk::automation::uno
