#include "platform/files.h"

#include <windows.h>

namespace mk::platform {
namespace {

// GetFileAttributesA describes a symbolic link or junction itself; a link
// must count as what it points to, and a dangling one as nothing.
PathKind KindOfLinkTarget(const std::string& path) {
  HANDLE handle = ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return PathKind::kNone;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = ::GetFileInformationByHandle(handle, &info) != 0;
  ::CloseHandle(handle);
  if (!ok) return PathKind::kNone;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::kFolder : PathKind::kFile;
}

FolderEntry::Kind EntryKind(DWORD attributes) {
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return FolderEntry::Kind::kFile;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return FolderEntry::Kind::kFolderLink;
  return FolderEntry::Kind::kFolder;
}

class RealFileSystem : public FileSystem {
 public:
  PathKind GetPathKind(const std::string& path) override {
    DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kNone;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return KindOfLinkTarget(path);
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::kFolder : PathKind::kFile;
  }

  bool ListFolder(const std::string& folder, std::vector<FolderEntry>* entries) override {
    // The whole folder is enumerated ("*"); the core applies its own mask.
    std::string pattern = folder;
    if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/' && pattern.back() != ':') {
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
};

}  // namespace

std::unique_ptr<FileSystem> FileSystem::CreateReal() { return std::make_unique<RealFileSystem>(); }

}  // namespace mk::platform
