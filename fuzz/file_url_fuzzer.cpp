// The POSIX file URL: any path.
//
// Properties: the URL is "file://" and then only bytes of the safe set
// (A-Z a-z 0-9 - . _ ~ /) and "%" with two upper-case hexadecimal digits;
// decoding it gives back the path's bytes; a relative path is taken against
// the current folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/file_url.h"

namespace {

using mk::fuzz::Quoted;

constexpr char kScheme[] = "file://";

bool IsSafe(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

int UpperHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path the URL names, checking on the way that every byte is safe or a
// well-formed escape.
std::string Decode(const std::string& url) {
  FUZZ_CHECK(url.compare(0, sizeof kScheme - 1, kScheme) == 0, Quoted(url));
  std::string path;
  for (size_t i = sizeof kScheme - 1; i < url.size(); ++i) {
    if (url[i] != '%') {
      FUZZ_CHECK(IsSafe(url[i]), Quoted(url) + " at " + std::to_string(i));
      path += url[i];
      continue;
    }
    const int high = i + 1 < url.size() ? UpperHexValue(url[i + 1]) : -1;
    const int low = i + 2 < url.size() ? UpperHexValue(url[i + 2]) : -1;
    FUZZ_CHECK(high >= 0 && low >= 0, Quoted(url) + " at " + std::to_string(i));
    const char byte = static_cast<char>(high << 4 | low);
    FUZZ_CHECK(!IsSafe(byte), Quoted(url) + ": a safe byte encoded at " + std::to_string(i));
    path += byte;
    i += 2;
  }
  return path;
}

std::string CurrentFolder() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) ? buffer : "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path(reinterpret_cast<const char*>(data), size);

  const std::string url = mk::platform::PosixFileUrl(path);
  FUZZ_CHECK(Decode(url) == path, Quoted(path) + " gave " + Quoted(url));

  if (path.empty() || path.front() != '/') {
    static const std::string folder = CurrentFolder();
    std::string absolute = folder;
    if (absolute.empty() || absolute.back() != '/') absolute += '/';
    absolute += path;
    const std::string relative_url = mk::platform::FileUrl(path);
    FUZZ_CHECK(Decode(relative_url) == absolute, Quoted(path) + " gave " + Quoted(relative_url));
  } else {
    FUZZ_CHECK(mk::platform::FileUrl(path) == url, Quoted(path));
  }
  return 0;
}
