// Name claims over claim files that their process holds open, deleted when
// the last handle closes: when the claim is given back, or when the process
// ends, however it ends. Nothing is left behind to sweep.
#include "platform/name_claims.h"

#include <windows.h>

#include <atomic>
#include <map>
#include <mutex>

#include "formats/path_parts.h"
#include "platform/automation.h"

namespace mk::platform {
namespace {

/// The system's text of a Win32 error.
std::string SystemText(DWORD error) {
  const std::string text = automation::SystemMessageText(static_cast<automation::HResult>(error));
  return text.empty() ? "system error " + std::to_string(error) : text;
}

std::string ClaimFileOf(const std::string& path) {
  const std::string folder = FolderPart(path);
  return folder + ClaimFileName(FileNamePart(path), LongestFileName(folder));
}

class Win32NameClaims : public NameClaims {
 public:
  explicit Win32NameClaims(FileSystem& files) : files_(files) {}

  ClaimResult Claim(const std::string& path, std::string* reason) override {
    if (dropped_) {
      if (reason) *reason = "the run is ending";
      return ClaimResult::kFailed;
    }
    HANDLE claim =
        ::CreateFileA(ClaimFileOf(path).c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                      CREATE_NEW, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (claim == INVALID_HANDLE_VALUE) {
      // The claim file of a running process: the name is taken.
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return ClaimResult::kTaken;
      if (reason) *reason = SystemText(error);
      return ClaimResult::kFailed;
    }
    const ClaimResult name = LookAt(path, reason);
    if (name != ClaimResult::kClaimed) {
      ::CloseHandle(claim);
      return name;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    claims_[path] = claim;
    return ClaimResult::kClaimed;
  }

  void Release(const std::string& path) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto claim = claims_.find(path);
    if (claim == claims_.end()) return;
    ::CloseHandle(claim->second);
    claims_.erase(claim);
  }

  // The claim files are deleted when their handles close, and the process's
  // end closes every handle: nothing is left to remove, and no claim is
  // taken after.
  void DropNow() override { dropped_ = true; }

 private:
  // A file, or a link to one, takes the name; a folder does not, and the
  // store into it fails. Only "not found" makes the name free.
  ClaimResult LookAt(const std::string& path, std::string* reason) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_NOT_FOUND) return ClaimResult::kClaimed;
      if (reason) *reason = SystemText(error);
      return ClaimResult::kFailed;
    }
    // GetFileAttributesA describes a link itself; what it points to counts.
    const bool file = (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
                          ? files_.GetPathKind(path) == PathKind::kFile
                          : !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    return file ? ClaimResult::kTaken : ClaimResult::kClaimed;
  }

  FileSystem& files_;
  std::mutex mutex_;
  std::map<std::string, HANDLE> claims_;  // name claimed -> the claim file
  std::atomic<bool> dropped_{false};
};

}  // namespace

// Windows' file systems take names of 255 characters; a name in the ANSI
// code page has at least as many bytes as characters.
size_t LongestFileName(const std::string& folder) {
  (void)folder;
  return 255;
}

std::unique_ptr<NameClaims> NameClaims::CreateReal(FileSystem& files) {
  return std::make_unique<Win32NameClaims>(files);
}

}  // namespace mk::platform
