// The record file over write(2) with O_APPEND: each line goes to the file's
// end in one call, and the kernel writes what one call gives without another
// writer's bytes between. A call is cut short by a full disk or the file size
// limit (the part is taken back here), and by SIGKILL: Linux copies a write
// into the file page by page and gives up between two pages when the process
// is being killed. So a line that would cross a page boundary of the file
// starts on the next page instead, after blanks, which JSON skips; a kill
// between the blanks and the line leaves blanks only.
#include "platform/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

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

  bool Append(const std::string& line) override {
    if (broken_.load()) return false;
    const std::string bytes = WithinOnePage(line);
    ssize_t written;
    do {
      written = write(fd_, bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    if (written == static_cast<ssize_t>(bytes.size())) return true;
    if (written > 0 && !TakeBack(static_cast<off_t>(written))) broken_.store(true);
    return false;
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
  std::atomic<bool> broken_{false};
};

}  // namespace

std::unique_ptr<RecordFile> RecordFile::Create(const std::string& path, std::string* error) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (error) *error = Reason(errno);
    return nullptr;
  }
  return std::make_unique<PosixRecordFile>(fd);
}

std::string SystemTextToUtf8(const std::string& text) { return text; }

}  // namespace mk::platform
