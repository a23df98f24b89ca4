// The settings file: any bytes as its text, any section, key and default.
//
// Properties: a read gives the default cut to kMaxProfileString bytes or
// bytes that stand in the text; LF and CR LF line ends read alike; a key
// written as the first line of the first section of its name is read back as
// written, cut to the limit. A cut never splits a character of UTF-8 text.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/profile_parser.h"
#include "fuzz/fuzz_support.h"
#include "platform/locale.h"

namespace {

using mk::fuzz::Quoted;
using mk::platform::FindProfileString;
using mk::platform::kMaxProfileString;

// Whether text is well-formed UTF-8 (overlong forms and surrogates aside).
bool IsUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80                   ? 1
                          : lead >= 0xC2 && lead < 0xE0 ? 2
                          : lead >= 0xE0 && lead < 0xF0 ? 3
                          : lead >= 0xF0 && lead < 0xF5 ? 4
                                                        : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// Whether value is whole cut to the limit: its first bytes, kMaxProfileString
// of them or all, less only a UTF-8 character that the limit would split.
bool IsCutOf(const std::string& value, const std::string& whole) {
  return value.size() <= kMaxProfileString && whole.compare(0, value.size(), value) == 0 &&
         value.size() + 3 >= std::min(whole.size(), kMaxProfileString) &&
         (!IsUtf8(whole) || IsUtf8(value));
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

bool HasBlankEnd(const std::string& s) {
  return !s.empty() && (IsBlank(s.front()) || IsBlank(s.back()));
}

std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Whether "[section]" and "key=value" lines written with these texts are
// lines of those kinds, with these names and this value, by the file's rules.
bool CanBeWritten(const std::string& section, const std::string& key, const std::string& value) {
  const bool one_line = section.find('\n') == std::string::npos &&
                        key.find('\n') == std::string::npos &&
                        value.find('\n') == std::string::npos;
  const bool plain_key = key.find('=') == std::string::npos &&
                         (key.empty() || (key.front() != ';' && key.front() != '['));
  const bool plain_value = value.empty() || (value.front() != '"' && value.front() != '\'' &&
                                             !IsBlank(value.front()) && !IsBlank(value.back()));
  return one_line && plain_key && plain_value && !HasBlankEnd(section) && !HasBlankEnd(key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string section = input.ConsumeRandomLengthString(64);
  const std::string key = input.ConsumeRandomLengthString(64);
  const std::string default_value = input.ConsumeRandomLengthString(2100);
  const std::string written = input.ConsumeRandomLengthString(2100);
  const std::string text = input.ConsumeRemainingBytesAsString();
  const auto names = mk::platform::EqualIgnoringCaseIn(mk::fuzz::Utf8Locale());
  const std::string where = "section " + Quoted(section) + ", key " + Quoted(key) + ", text " +
                            Quoted(text.substr(0, 200));

  const std::string value = FindProfileString(text, section, key, default_value, names);
  FUZZ_CHECK(value.size() <= kMaxProfileString, where);
  FUZZ_CHECK(IsCutOf(value, default_value) || text.find(value) != std::string::npos,
             where + ": " + Quoted(value));

  const std::string crlf = FindProfileString(WithCrLf(text), section, key, default_value, names);
  FUZZ_CHECK(crlf == value,
             where + ": " + Quoted(value) + " with LF, " + Quoted(crlf) + " with CR LF");

  if (CanBeWritten(section, key, written)) {
    const std::string file = "[" + section + "]\n" + key + "=" + written + "\n" + text;
    const std::string read = FindProfileString(file, section, key, default_value, names);
    FUZZ_CHECK(IsCutOf(read, written),
               where + ": wrote " + Quoted(written) + ", read " + Quoted(read));
  }
  return 0;
}
