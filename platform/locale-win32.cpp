/*
 * Locale under the user's ANSI code page. Case is changed in place on a copy of the bytes, and
 * comparison ignores case through CompareStringA. The decimal separator is read once, when the
 * locale is made.
 */
#include "platform/locale.h"

#include <windows.h>

namespace mk::platform {
namespace {

// Returns the first character of the user's LOCALE_SDECIMAL. It falls back to '.' when the call
// fails or gives only the terminator, since a return of 1 counts the terminator alone.
char ReadDecimalSeparator() {
  char text[8] = {};
  if (::GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, text, sizeof(text)) > 1 && text[0]) {
    return text[0];
  }
  return '.';
}

class RealLocale : public Locale {
 public:
  RealLocale() : decimal_separator_(ReadDecimalSeparator()) {}

  std::string ToUpper(const std::string& text) override {
    std::string result = text;
    if (!result.empty()) ::CharUpperBuffA(&result[0], static_cast<DWORD>(result.size()));
    return result;
  }

  std::string ToLower(const std::string& text) override {
    std::string result = text;
    if (!result.empty()) ::CharLowerBuffA(&result[0], static_cast<DWORD>(result.size()));
    return result;
  }

  // The result must be CSTR_EQUAL, so a failed call counts as unequal.
  bool EqualIgnoringCase(const std::string& a, const std::string& b) override {
    return ::CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(),
                            static_cast<int>(a.size()), b.data(),
                            static_cast<int>(b.size())) == CSTR_EQUAL;
  }

  // The wildcard match has always taken a byte of the ANSI code page as one
  // character here; double-byte code pages included.
  size_t CharacterLength(const std::string&, size_t) override { return 1; }

  char DecimalSeparator() override { return decimal_separator_; }

 private:
  const char decimal_separator_;
};

}  // namespace

std::unique_ptr<Locale> Locale::CreateReal() { return std::make_unique<RealLocale>(); }

}  // namespace mk::platform
