// Letter case and numbers under the user's locale (the ANSI code page on
// Windows, the C library's locale on POSIX). The ASCII-only rules that the
// flags and the file types use instead are portable: formats/path_parts.h.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace mk::platform {

class Locale {
 public:
  virtual ~Locale() = default;
  /// Locale-aware upper-casing: letters above 127 change too.
  virtual std::string ToUpper(const std::string& text) = 0;
  /// Locale-aware lower-casing.
  virtual std::string ToLower(const std::string& text) = 0;
  /// Comparison without regard to case in the user's locale.
  virtual bool EqualIgnoringCase(const std::string& a, const std::string& b) = 0;
  /// The length in bytes of the character that starts at text[at] (at <
  /// text.size()), as the locale decodes it; 1 for a byte that starts none.
  virtual size_t CharacterLength(const std::string& text, size_t at) = 0;
  /// True when the character that starts at text[at] (at < text.size()) is a
  /// control character as the locale decodes it. A byte that starts none is
  /// one only when it is an ASCII control (below 0x20, or 0x7F). By default
  /// the ASCII controls alone are: the ANSI code pages show every other byte.
  virtual bool IsControlCharacter(const std::string& text, size_t at) {
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    return byte < 0x20 || byte == 0x7F;
  }
  /// The locale's decimal separator as read at start-up; '.' when it gives none.
  virtual char DecimalSeparator() = 0;

  /// The real locale; on POSIX it calls setlocale(LC_ALL, "") once.
  static std::unique_ptr<Locale> CreateReal();
};

/// locale's comparison of names without regard to case, as a function: the
/// form in which the readers of formats/ take it.
std::function<bool(const std::string&, const std::string&)> EqualIgnoringCaseIn(Locale& locale);

}  // namespace mk::platform
