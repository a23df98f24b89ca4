/*
 * Turns paths into file URLs in two ways, and one kind back. Win32FileUrl escapes only % and # and
 * turns backslashes into slashes. PosixFileUrl escapes every byte outside the unreserved set.
 * PathOfFileUrl undoes percent-escapes, so it returns the path that PosixFileUrl was given.
 */
#include "formats/file_url.h"

namespace mk::platform {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendEscaped(std::string* out, unsigned char byte) {
  out->push_back('%');
  // High nibble first, in upper-case hex: '#' gives %23.
  out->push_back(kHexDigits[byte >> 4]);
  out->push_back(kHexDigits[byte & 0x0F]);
}

bool IsUnreservedPathByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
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

std::string PathOfFileUrl(const std::string& url) {
  constexpr char kScheme[] = "file://";
  if (url.compare(0, sizeof kScheme - 1, kScheme) != 0) return "";
  std::string path;
  for (size_t i = sizeof kScheme - 1; i < url.size(); ++i) {
    const int high = url[i] == '%' && i + 2 < url.size() ? HexValue(url[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(url[i + 2]) : -1;
    if (low >= 0) {
      path.push_back(static_cast<char>(high << 4 | low));
      i += 2;
    } else {
      path.push_back(url[i]);
    }
  }
  return path.empty() || path.front() != '/' ? "" : path;
}

}  // namespace mk::platform
