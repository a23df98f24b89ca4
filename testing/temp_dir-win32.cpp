#include "testing/temp_dir.h"

#include <windows.h>

#include <atomic>
#include <stdexcept>

namespace mk::testing {

namespace {

void RemoveTree(const std::string& path) {
  WIN32_FIND_DATAA data;
  HANDLE find = ::FindFirstFileA((path + "\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::string name = data.cFileName;
      if (name == "." || name == "..") continue;
      std::string child = path + "\\" + name;
      ::SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);  // read-only files too
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(child);
      } else {
        ::DeleteFileA(child.c_str());
      }
    } while (::FindNextFileA(find, &data));
    ::FindClose(find);
  }
  ::RemoveDirectoryA(path.c_str());
}

}  // namespace

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  char base[MAX_PATH];
  DWORD length = ::GetTempPathA(MAX_PATH, base);
  std::string root(base, length);
  if (!root.empty() && root.back() == '\\') root.pop_back();
  for (int attempt = 0;; ++attempt) {
    path_ = root + "\\mk_test_" + std::to_string(::GetCurrentProcessId()) + "_" +
            std::to_string(counter++);
    if (::CreateDirectoryA(path_.c_str(), nullptr)) break;
    if (attempt > 100) throw std::runtime_error("cannot create a folder under " + root);
  }
}

TempDir::~TempDir() { RemoveTree(path_); }

std::string TempDir::operator/(const std::string& name) const {
  std::string full = path_ + "\\" + name;
  for (size_t at = path_.size(); at < full.size(); ++at) {
    if (full[at] == '/') full[at] = '\\';
  }
  return full;
}

}  // namespace mk::testing
