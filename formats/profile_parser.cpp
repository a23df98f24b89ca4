#include "formats/profile_parser.h"

namespace mk::platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The length of the UTF-8 character that starts with lead; 0 for no lead byte.
size_t Utf8Length(char lead) {
  const unsigned char byte = static_cast<unsigned char>(lead);
  if (byte >= 0xC2 && byte < 0xE0) return 2;
  if (byte >= 0xE0 && byte < 0xF0) return 3;
  if (byte >= 0xF0 && byte < 0xF5) return 4;
  return 0;
}

// The value cut to kMaxProfileString bytes. Texts are UTF-8 in practice: a
// character that the limit would split is dropped whole, so that the value
// stays text rather than ending in the first bytes of a character.
std::string Cut(std::string_view value) {
  size_t cut = kMaxProfileString;
  if (value.size() <= cut) return std::string(value);
  if (IsContinuationByte(value[cut])) {
    size_t lead = cut - 1;
    while (lead > cut - 4 && IsContinuationByte(value[lead])) --lead;
    const size_t length = Utf8Length(value[lead]);
    bool whole = length > 0 && lead + length > cut && lead + length <= value.size();
    for (size_t i = lead + 1; whole && i < lead + length; ++i) whole = IsContinuationByte(value[i]);
    if (whole) cut = lead;
  }
  return std::string(value.substr(0, cut));
}

}  // namespace

std::string FindProfileString(std::string_view text, const std::string& section,
                              const std::string& key, const std::string& default_value,
                              const SameName& same_name) {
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

    size_t close = line.front() == '[' ? line.rfind(']') : std::string_view::npos;
    if (close != std::string_view::npos) {
      // Only the first section of a name counts: leaving it ends the search.
      if (in_section) break;
      in_section = same_name(std::string(Trim(line.substr(1, close - 1))), section);
      continue;
    }
    size_t equals = line.find('=');
    if (!in_section || equals == std::string_view::npos) continue;
    if (same_name(std::string(Trim(line.substr(0, equals))), key)) {
      return Cut(Unquote(Trim(line.substr(equals + 1))));
    }
  }
  return Cut(default_value);
}

}  // namespace mk::platform
