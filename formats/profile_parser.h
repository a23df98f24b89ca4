// The private-profile rules, over a profile's text: the one reader behind the
// POSIX settings store and the fake of tests.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace mk::platform {

/// Tells whether two section or key names are the same name (the settings
/// store asks the user's locale, which compares them without regard to case).
using SameName = std::function<bool(const std::string&, const std::string&)>;

/// The longest text a profile read gives, in bytes: a buffer of 2048 bytes
/// less its terminating zero.
constexpr size_t kMaxProfileString = 2047;

/// The value of key in section of the profile text, or default_value when
/// the section or the key is missing. Either way cut to kMaxProfileString
/// bytes, or fewer where the limit falls inside a UTF-8 character: that
/// character is dropped whole.
///
/// The rules: lines end with LF (a CR before it is a blank); blanks (space,
/// tab, CR, VT, FF) around each line, name and value are dropped; a line that
/// starts with ";" is a comment; "[name]" starts a section (the name runs to
/// the last "]"); "name=value" is a key of the section above it, split at the
/// first "="; any other line, and keys above the first section, are ignored.
/// Section and key names match when same_name says so; only the
/// first section of a name is searched, and the first key of a name in it
/// wins. One pair of enclosing double or single quotes is removed from the
/// value. A UTF-8 byte order mark at the start is skipped.
std::string FindProfileString(std::string_view text, const std::string& section,
                              const std::string& key, const std::string& default_value,
                              const SameName& same_name);

}  // namespace mk::platform
