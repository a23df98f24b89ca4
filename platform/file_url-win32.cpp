#include "platform/file_url.h"

#include <windows.h>

#include <vector>

#include "formats/file_url.h"

namespace mk::platform {
namespace {

// The office resolves no name against our current folder: a relative path
// becomes a full one first. A path that cannot be resolved is left as it is.
std::string FullPath(const std::string& path) {
  if (path.empty()) return path;
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    DWORD length =
        ::GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) return path;
    if (length < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(length + 1);
  }
}

}  // namespace

std::string FileUrl(const std::string& path) { return Win32FileUrl(FullPath(path)); }

}  // namespace mk::platform
