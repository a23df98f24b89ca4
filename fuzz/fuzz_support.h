// What the fuzz targets share: properties they assert (a failed one is a
// crash to libFuzzer, which saves the input) and the locale they read under.
#pragma once

#include <string>
#include <string_view>

namespace mk::platform {
class Locale;
}

namespace mk::fuzz {

/// The real locale of this platform under C.UTF-8, so that names and words
/// are folded as multibyte text: the case a user's settings file meets.
platform::Locale& Utf8Locale();

/// Prints where and what failed, with detail, and aborts.
[[noreturn]] void Fail(const char* condition, const char* file, int line,
                       const std::string& detail);

/// bytes in C notation ("\x0a" for a byte outside printable ASCII), quoted.
std::string Quoted(std::string_view bytes);

}  // namespace mk::fuzz

/// Aborts with condition and detail (a std::string) unless condition holds.
#define FUZZ_CHECK(condition, detail) \
  ((condition) ? (void)0 : ::mk::fuzz::Fail(#condition, __FILE__, __LINE__, (detail)))
