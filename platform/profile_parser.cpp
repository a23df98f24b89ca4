/*
 * Looks up one value in INI-style text. After skipping a UTF-8 byte order mark, it walks the text
 * line by line, tracks whether it is inside the wanted section, and returns the first matching
 * key's value, with names compared through the given Locale. The value loses surrounding blanks
 * and one pair of matching quotes, and the value or the default is cut to kMaxProfileString bytes.
 */
#include "platform/profile_parser.h"

#include "platform/locale.h"

namespace mk::platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Strips a quote only when both ends carry the same one: "abc" gives abc, while "abc' or a lone
// quote stays as it is.
std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

std::string Cut(std::string_view value) { return std::string(value.substr(0, kMaxProfileString)); }

}  // namespace

std::string FindProfileString(std::string_view text, const std::string& section,
                              const std::string& key, const std::string& default_value,
                              Locale& names) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  bool in_section = false;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == ';') continue;

    // A line starting with [ but holding no ] is no header and falls through to the key test; with
    // several ], the last one closes the name.
    size_t close = line.front() == '[' ? line.rfind(']') : std::string_view::npos;
    if (close != std::string_view::npos) {
      // Only the first section of a name counts: leaving it ends the search.
      if (in_section) break;
      in_section = names.EqualIgnoringCase(std::string(Trim(line.substr(1, close - 1))), section);
      continue;
    }
    size_t equals = line.find('=');
    if (!in_section || equals == std::string_view::npos) continue;
    if (names.EqualIgnoringCase(std::string(Trim(line.substr(0, equals))), key)) {
      return Cut(Unquote(Trim(line.substr(equals + 1))));
    }
  }
  return Cut(default_value);
}

}  // namespace mk::platform
