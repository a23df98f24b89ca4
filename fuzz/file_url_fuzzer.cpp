// The POSIX file URL, both ways: the input as a path, and as a URL.
//
// Properties: the URL of a path is "file://" and then only bytes of the safe
// set (A-Z a-z 0-9 - . _ ~ /) and "%" with two upper-case hexadecimal digits
// that stand for a byte outside it; the decoder gives back every absolute
// path that was encoded, whatever its bytes; a relative path is taken against
// the current folder. On any URL, the decoder gives what a reference decoder
// written here, apart from it, gives.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/file_url.h"
#include "fuzz/fuzz_support.h"
#include "platform/file_url.h"

namespace {

using mk::fuzz::Quoted;

constexpr char kScheme[] = "file://";

bool IsSafe(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

// The value of a hexadecimal digit; -1 for any other byte, and for a
// lower-case digit when only upper case is allowed.
int DigitValue(char c, bool upper_only) {
  const std::string digits = "0123456789ABCDEF";
  size_t at = digits.find(c);
  if (at == std::string::npos && !upper_only) at = std::string("0123456789abcdef").find(c);
  return at == std::string::npos || c == '\0' ? -1 : static_cast<int>(at);
}

// The reference: the path a URL names, or empty. With strict set, asserts on
// the way that the URL is one the encoder can make.
std::string ReferenceDecode(const std::string& url, bool strict) {
  if (url.rfind(kScheme, 0) != 0) {
    FUZZ_CHECK(!strict, Quoted(url) + ": no file scheme");
    return "";
  }
  const std::string rest = url.substr(sizeof kScheme - 1);
  std::string path;
  size_t from = 0;
  for (size_t percent; (percent = rest.find('%', from)) != std::string::npos;) {
    for (size_t i = from; strict && i < percent; ++i) {
      FUZZ_CHECK(IsSafe(rest[i]), Quoted(url) + ": unsafe byte at " + std::to_string(i));
    }
    path.append(rest, from, percent - from);
    const bool complete = percent + 2 < rest.size();
    const int high = complete ? DigitValue(rest[percent + 1], strict) : -1;
    const int low = complete ? DigitValue(rest[percent + 2], strict) : -1;
    if (high < 0 || low < 0) {
      FUZZ_CHECK(!strict, Quoted(url) + ": bad escape at " + std::to_string(percent));
      path += '%';
      from = percent + 1;
      continue;
    }
    const char byte = static_cast<char>(high * 16 + low);
    FUZZ_CHECK(!strict || !IsSafe(byte), Quoted(url) + ": safe byte encoded");
    path += byte;
    from = percent + 3;
  }
  for (size_t i = from; strict && i < rest.size(); ++i) {
    FUZZ_CHECK(IsSafe(rest[i]), Quoted(url) + ": unsafe byte at " + std::to_string(i));
  }
  path.append(rest, from, std::string::npos);
  return !path.empty() && path[0] == '/' ? path : "";
}

std::string CurrentFolder() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) ? buffer : "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using mk::platform::PathOfFileUrl;
  const std::string input(reinterpret_cast<const char*>(data), size);

  // The input as a URL of any shape, and as one with the scheme.
  for (const std::string& url : {input, kScheme + input}) {
    FUZZ_CHECK(PathOfFileUrl(url) == ReferenceDecode(url, false), Quoted(url));
  }

  // The input as a path.
  const std::string& path = input;
  const std::string url = mk::platform::PosixFileUrl(path);
  const bool absolute = !path.empty() && path[0] == '/';
  FUZZ_CHECK(ReferenceDecode(url, true) == (absolute ? path : ""), Quoted(url));
  FUZZ_CHECK(PathOfFileUrl(url) == (absolute ? path : ""), Quoted(path) + " gave " + Quoted(url));

  if (absolute) {
    FUZZ_CHECK(mk::platform::FileUrl(path) == url, Quoted(path));
  } else {
    static const std::string folder = CurrentFolder();
    std::string full = folder;
    if (full.empty() || full.back() != '/') full += '/';
    full += path;
    const std::string full_url = mk::platform::FileUrl(path);
    FUZZ_CHECK(ReferenceDecode(full_url, true) == full, Quoted(full_url));
    FUZZ_CHECK(PathOfFileUrl(full_url) == full, Quoted(path) + " gave " + Quoted(full_url));
  }
  return 0;
}
