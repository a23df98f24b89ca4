// The file system over the Win32 file calls, and how a finished file
// reaches its name; the claims on names are name_claims-win32.cpp's.
#include "platform/files.h"

#include <windows.h>

#include <string>

#include "platform/name_claims.h"

namespace mk::platform {
namespace {

// The attributes of a path read through a handle: a symbolic link or junction
// then shows what it points to, and a dangling one shows nothing.
bool TargetInformation(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
  HANDLE handle =
      ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool ok = ::GetFileInformationByHandle(handle, info) != 0;
  ::CloseHandle(handle);
  return ok;
}

int64_t Join(DWORD high, DWORD low) { return (static_cast<int64_t>(high) << 32) | low; }

FolderEntry::Kind EntryKind(DWORD attributes) {
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return FolderEntry::Kind::kFile;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return FolderEntry::Kind::kFolderLink;
  return FolderEntry::Kind::kFolder;
}

class RealFileSystem : public ClaimingFileSystem {
 public:
  PathKind GetPathKind(const std::string& path) override {
    DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kNone;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      // GetFileAttributesA describes the link itself.
      BY_HANDLE_FILE_INFORMATION info;
      if (!TargetInformation(path, &info)) return PathKind::kNone;
      attributes = info.dwFileAttributes;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::kFolder : PathKind::kFile;
  }

  bool GetFileStamp(const std::string& path, FileStamp* stamp) override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
    DWORD attributes = data.dwFileAttributes;
    int64_t size = Join(data.nFileSizeHigh, data.nFileSizeLow);
    FILETIME written = data.ftLastWriteTime;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      BY_HANDLE_FILE_INFORMATION info;
      if (!TargetInformation(path, &info)) return false;
      attributes = info.dwFileAttributes;
      size = Join(info.nFileSizeHigh, info.nFileSizeLow);
      written = info.ftLastWriteTime;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    stamp->size = size;
    // FILETIME counts 100 ns since 1601.
    stamp->modified_ns = Join(written.dwHighDateTime, written.dwLowDateTime) * 100;
    return true;
  }

  bool ListFolder(const std::string& folder, std::vector<FolderEntry>* entries) override {
    // The whole folder is enumerated ("*"); the core applies its own mask.
    std::string pattern = folder;
    if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/' &&
        pattern.back() != ':') {
      pattern += '\\';
    }
    pattern += '*';
    WIN32_FIND_DATAA data;
    HANDLE find = ::FindFirstFileA(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    do {
      entries->push_back(FolderEntry{data.cFileName, EntryKind(data.dwFileAttributes)});
    } while (::FindNextFileA(find, &data));
    // ERROR_NO_MORE_FILES or any other error: either way the list ends here.
    ::FindClose(find);
    return true;
  }

  bool PlaceFile(const std::string& written, const std::string& target,
                 std::string* error) override {
    if (::MoveFileExA(written.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    if (error) *error = "system error " + std::to_string(::GetLastError());
    ::DeleteFileA(written.c_str());
    return false;
  }

  void DiscardFile(const std::string& path) override {
    ::DeleteFileA(path.c_str());
    const size_t slash = path.find_last_of("\\/");
    if (slash != std::string::npos) ::RemoveDirectoryA(path.substr(0, slash).c_str());
  }
};

}  // namespace

std::unique_ptr<FileSystem> FileSystem::CreateReal() { return std::make_unique<RealFileSystem>(); }

}  // namespace mk::platform
