/*
 * Writes a file URL by the POSIX rule; a path that does not start with '/' is first joined to the
 * current folder that getcwd reports.
 */
#include "platform/file_url.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "formats/file_url.h"

namespace mk::platform {
namespace {

// getcwd fails with ERANGE while the buffer is too short, so the buffer doubles (4096, 8192, …)
// until the folder fits; any other failure gives "".
std::string CurrentFolder() {
  std::vector<char> buffer(4096);
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) return "";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

}  // namespace

std::string FileUrl(const std::string& path) {
  if (!path.empty() && path.front() == '/') return PosixFileUrl(path);
  std::string folder = CurrentFolder();
  // When getcwd fails, folder becomes "/" and the path is taken from the root; a folder that
  // already ends in '/' gets no second one.
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return PosixFileUrl(folder + path);
}

}  // namespace mk::platform
