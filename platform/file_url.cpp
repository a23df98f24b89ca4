/*
 * Writes file URLs by two rules. The Win32 rule keeps every byte except '%' and '#', which it
 * escapes, and turns backslashes into slashes. The POSIX rule escapes every byte outside letters,
 * digits, "-._~" and '/'.
 */
#include "platform/file_url.h"

namespace mk::platform {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// High nibble first: '#' (0x23) becomes "%23", and a byte such as 0xC3 becomes "%C3".
void AppendEscaped(std::string* out, unsigned char byte) {
  out->push_back('%');
  out->push_back(kHexDigits[byte >> 4]);
  out->push_back(kHexDigits[byte & 0x0F]);
}

bool IsUnreservedPathByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string Win32FileUrl(const std::string& path) {
  std::string url = "file:///";
  for (char c : path) {
    if (c == '%' || c == '#') {
      AppendEscaped(&url, static_cast<unsigned char>(c));
    } else {
      url.push_back(c == '\\' ? '/' : c);
    }
  }
  return url;
}

std::string PosixFileUrl(const std::string& absolute_path) {
  std::string url = "file://";
  for (char c : absolute_path) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (IsUnreservedPathByte(byte)) {
      url.push_back(c);
    } else {
      AppendEscaped(&url, byte);
    }
  }
  return url;
}

}  // namespace mk::platform
