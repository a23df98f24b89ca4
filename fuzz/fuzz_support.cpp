/*
 * Helpers of the fuzz targets: a process-wide real locale under C.UTF-8, the abort behind
 * FUZZ_CHECK, and a quoting of raw bytes for failure messages.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/locale.h"

namespace mk::fuzz {

platform::Locale& Utf8Locale() {
  // The lambda runs once per process; LC_ALL is set before CreateReal so the locale is built under
  // it, and the released pointer is never freed, so it lasts until exit.
  static platform::Locale* locale = [] {
    setenv("LC_ALL", "C.UTF-8", 1);
    return platform::Locale::CreateReal().release();
  }();
  return *locale;
}

void Fail(const char* condition, const char* file, int line, const std::string& detail) {
  std::fprintf(stderr, "%s:%d: property failed: %s\n%s\n", file, line, condition, detail.c_str());
  std::abort();
}

std::string Quoted(std::string_view bytes) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : bytes) {
    unsigned char byte = static_cast<unsigned char>(c);
    // The quote and backslash are escaped as hex, so '"' becomes \x22 and the quoted text stays
    // unambiguous.
    if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out + "\"";
}

}  // namespace mk::fuzz
