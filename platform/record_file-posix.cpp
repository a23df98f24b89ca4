// The record file over write(2) with O_APPEND: each line goes to the file's
// end in one call, and the kernel writes what one call gives without another
// writer's bytes between. A call is cut short by a full disk or the file size
// limit (the part is taken back here), and by SIGKILL: Linux copies a write
// into the file page by page and gives up between two pages when the process
// is being killed. So a line that would cross a page boundary of the file
// starts on the next page instead, after blanks, which JSON skips; a kill
// between the blanks and the line leaves blanks only.
//
// The path is often in a folder that others may write (/tmp), and the writer
// may be root: what another user put there beforehand must not turn the
// record against its writer. So a link in the last component is not
// followed, only a regular file with no other name is written (a FIFO or a
// device is refused without blocking), and in a sticky folder that others
// may write a file of another user is refused, as the kernel's
// protected_regular rule does, whether the kernel applies it or not.
#include "platform/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

namespace mk::platform {
namespace {

const struct {
  int number;
  const char* reason;
} kReasons[] = {
    {ENOENT, "its folder does not exist"},
    {ENOTDIR, "a part of its path is not a folder"},
    {EISDIR, "it is a folder"},
    {EACCES, "no permission to write it"},
    {EPERM, "no permission to write it"},
    {EROFS, "its file system is read-only"},
    {ENOSPC, "the disk is full"},
    {EDQUOT, "the disk quota is used up"},
    {ENAMETOOLONG, "its name is too long"},
    {ELOOP, "its path has too many links"},
    {ETXTBSY, "it is a running program"},
    {EFBIG, "the file is as large as it may grow"},
    {EIO, "the disk reports an input/output error"},
    {ENXIO, "it is not a regular file"},
};

std::string Reason(int number) {
  for (const auto& entry : kReasons) {
    if (entry.number == number) return entry.reason;
  }
  return "system error " + std::to_string(number);
}

class PosixRecordFile : public RecordFile {
 public:
  explicit PosixRecordFile(int fd) : fd_(fd), page_(static_cast<off_t>(sysconf(_SC_PAGESIZE))) {}
  ~PosixRecordFile() override { close(fd_); }

  bool Append(const std::string& line, std::string* error) override {
    if (failed_.load()) {
      // A later line would leave a gap behind the one that failed.
      if (error) *error = "an earlier line could not be written";
      return false;
    }
    const std::string bytes = WithinOnePage(line);
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t written = write(fd_, bytes.data() + done, bytes.size() - done);
      if (written > 0) {
        done += static_cast<size_t>(written);
      } else if (written < 0 && errno == EINTR) {
        continue;
      } else {
        // A short write says nothing of its cause; the write of the rest
        // that fails does.
        const int number = written < 0 ? errno : ENOSPC;
        failed_.store(true);
        if (done > 0) TakeBack(static_cast<off_t>(done));
        if (error) *error = Reason(number);
        return false;
      }
    }
    return true;
  }

 private:
  /// line, after as many blanks as move it onto the next page of the file
  /// when it would cross a page boundary where it starts. A line longer
  /// than a page, or a file that is no regular file, takes it as it comes.
  std::string WithinOnePage(const std::string& line) const {
    struct stat st;
    if (page_ <= 0 || fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return line;
    const off_t room = page_ - st.st_size % page_;
    const off_t length = static_cast<off_t>(line.size());
    if (length <= room || length > page_) return line;
    return std::string(static_cast<size_t>(room), ' ') + line;
  }

  /// Cuts the last length bytes, the part of a line that one write left.
  bool TakeBack(off_t length) {
    struct stat st;
    if (fstat(fd_, &st) != 0 || st.st_size < length) return false;
    return ftruncate(fd_, st.st_size - length) == 0;
  }

  int fd_;
  off_t page_;
  std::atomic<bool> failed_{false};
};

constexpr const char kLinkRefusal[] = "it is a symbolic link, which is not followed";

/// Why an existing entry of the folder may not hold the record; "" when it
/// may. folder is the folder that holds it.
std::string Refusal(const struct stat& entry, const struct stat& folder) {
  if (S_ISLNK(entry.st_mode)) return kLinkRefusal;
  if (S_ISDIR(entry.st_mode)) return Reason(EISDIR);
  if (S_ISFIFO(entry.st_mode)) return "it is a FIFO, not a regular file";
  if (S_ISSOCK(entry.st_mode)) return "it is a socket, not a regular file";
  if (S_ISCHR(entry.st_mode) || S_ISBLK(entry.st_mode)) return "it is a device, not a regular file";
  if (!S_ISREG(entry.st_mode)) return "it is not a regular file";
  // Another name of the file may be anywhere, a file of root's among them.
  if (entry.st_nlink > 1) return "it is a regular file with other names (hard links)";
  const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & (S_IWGRP | S_IWOTH));
  if (shared && entry.st_uid != geteuid() && entry.st_uid != folder.st_uid) {
    return "it belongs to another user (uid " + std::to_string(entry.st_uid) +
           ") in a folder that others may write";
  }
  return "";
}

/// The folder part of path and its last component; "." for a path without
/// a folder, and the whole path's last component empty when it ends in "/".
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

#ifndef O_PATH
#define O_PATH O_RDONLY
#endif

/// Opens name in the folder for appending: created when absent, else the
/// existing entry once it has passed Refusal, and then emptied. -1 with the
/// reason in *error.
int OpenInFolder(int folder_fd, const struct stat& folder, std::string name, std::string* error) {
  if (name.empty()) name = ".";
  constexpr int kFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  // Another process may make or remove the entry between the steps: a few
  // rounds settle it.
  for (int round = 0; round < 4; ++round) {
    int fd = openat(folder_fd, name.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
    struct stat entry;
    if (fstatat(folder_fd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Refused before it is opened: opening a device may do something.
    *error = Refusal(entry, folder);
    if (!error->empty()) return -1;
    fd = openat(folder_fd, name.c_str(), kFlags);
    if (fd < 0) {
      if (errno == ENOENT) continue;
      break;
    }
    // What was opened may not be what was looked at.
    if (fstat(fd, &entry) != 0) {
      *error = Reason(errno);
    } else {
      *error = Refusal(entry, folder);
      if (error->empty() && ftruncate(fd, 0) != 0) *error = Reason(errno);
    }
    if (error->empty()) return fd;
    close(fd);
    return -1;
  }
  if (errno == EEXIST || errno == ENOENT) {
    *error = "another process keeps making and removing it";
  } else {
    *error = errno == ELOOP ? kLinkRefusal : Reason(errno);
  }
  return -1;
}

}  // namespace

std::unique_ptr<RecordFile> RecordFile::Create(const std::string& path, std::string* error) {
  std::string reason;
  const auto [folder_path, name] = SplitPath(path);
  const int folder_fd = open(folder_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat folder;
  int fd = -1;
  if (folder_fd < 0) {
    reason = Reason(errno);
  } else if (fstat(folder_fd, &folder) != 0) {
    reason = Reason(errno);
  } else {
    fd = OpenInFolder(folder_fd, folder, name, &reason);
  }
  if (folder_fd >= 0) close(folder_fd);
  if (fd < 0) {
    if (error) *error = reason;
    return nullptr;
  }
  return std::make_unique<PosixRecordFile>(fd);
}

bool MayReplaceWhole(const std::string& path, std::string* error) {
  const auto [folder_path, name] = SplitPath(path);
  struct stat folder, entry;
  std::string reason;
  if (name.empty()) {
    reason = Reason(EISDIR);
  } else if (::stat(folder_path.c_str(), &folder) != 0) {
    reason = Reason(errno);
  } else if (!S_ISDIR(folder.st_mode)) {
    reason = Reason(ENOTDIR);
  } else if (::lstat(path.c_str(), &entry) == 0) {
    reason = Refusal(entry, folder);
  } else if (errno != ENOENT) {
    reason = Reason(errno);
  }
  if (reason.empty()) return true;
  if (error) *error = reason;
  return false;
}

std::string SystemTextToUtf8(const std::string& text) { return text; }

}  // namespace mk::platform
