// Files without a name through O_TMPFILE: the kernel removes such a file with
// its last descriptor, so that a process killed while it writes one leaves
// nothing. A library that opens a path gets /proc/self/fd/N, which opens the
// same file anew. Placing it links it under a hidden name beside its target
// and renames that to the target, as a finished PDF that crosses file
// systems is placed. Where the file system has no such files, the file has a
// hidden name from the start.
#include "platform/unnamed_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "formats/path_parts.h"
#include "platform/name_claims.h"

namespace mk::platform {
namespace {

/// A free hidden name beside target, of this process.
std::string HiddenBeside(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  const std::string folder = FolderPart(target);
  const std::string suffix =
      ".mk-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".part";
  return folder + HiddenFileName(FileNamePart(target), suffix, LongestFileName(folder));
}

bool Fail(std::string* error) {
  if (error) *error = std::strerror(errno);
  return false;
}

class PosixUnnamedFile : public UnnamedFile {
 public:
  /// fd is the file; hidden its name when it has one.
  PosixUnnamedFile(int fd, std::string hidden) : fd_(fd), hidden_(std::move(hidden)) {
    path_ = hidden_.empty() ? "/proc/self/fd/" + std::to_string(fd_) : hidden_;
  }
  ~PosixUnnamedFile() override {
    if (fd_ >= 0) ::close(fd_);
    if (!hidden_.empty()) ::unlink(hidden_.c_str());
  }

  const std::string& path() const override { return path_; }

  bool Append(const std::string& bytes, std::string* error) override {
    if (::lseek(fd_, 0, SEEK_END) < 0) return Fail(error);
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) errno = ENOSPC;
        return Fail(error);
      }
      done += static_cast<size_t>(n);
    }
    return true;
  }

  int64_t Size() override {
    struct stat st;
    return ::fstat(fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
  }

  bool ReadAt(int64_t offset, size_t size, std::string* bytes) override {
    bytes->resize(size);
    for (size_t done = 0; done < size;) {
      const ssize_t n = ::pread(fd_, bytes->data() + done, size - done, offset + done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  bool CopyTo(UnnamedFile& out, int64_t offset, int64_t size, std::string* error) override {
    std::string chunk;
    constexpr int64_t kChunk = 1 << 16;
    for (int64_t done = 0; done < size; done += kChunk) {
      const size_t part = static_cast<size_t>(std::min(kChunk, size - done));
      if (!ReadAt(offset + done, part, &chunk)) {
        if (error) *error = "a scratch file of the run cannot be read back";
        return false;
      }
      if (!out.Append(chunk, error)) return false;
    }
    return true;
  }

  bool Place(const std::string& target, std::string* error) override {
    std::string named = hidden_;
    if (named.empty()) {
      for (int attempt = 0; named.empty() && attempt < 100; ++attempt) {
        named = HiddenBeside(target);
        if (::linkat(AT_FDCWD, path_.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) == 0) {
          break;
        }
        if (errno != EEXIST) return Fail(error);
        named.clear();
      }
      if (named.empty()) return Fail(error);
    }
    ::close(fd_);
    fd_ = -1;
    hidden_.clear();
    if (::rename(named.c_str(), target.c_str()) == 0) return true;
    const int failed = errno;
    ::unlink(named.c_str());
    errno = failed;
    return Fail(error);
  }

 private:
  int fd_;
  std::string hidden_;
  std::string path_;
};

}  // namespace

std::unique_ptr<UnnamedFile> UnnamedFile::Create(const std::string& folder,
                                                 const std::string& hint, std::string* error) {
  const std::string where = folder.empty() ? "." : folder;
  int fd = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd >= 0) return std::make_unique<PosixUnnamedFile>(fd, "");
  // Only a file system without such files falls back on a name.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    Fail(error);
    return nullptr;
  }
  std::string folder_path = where;
  if (folder_path.back() != '/') folder_path += '/';
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string hidden = HiddenBeside(folder_path + FileNamePart(hint));
    fd = ::open(hidden.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return std::make_unique<PosixUnnamedFile>(fd, hidden);
    if (errno != EEXIST) break;
  }
  Fail(error);
  return nullptr;
}

}  // namespace mk::platform
