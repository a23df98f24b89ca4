// Letter case and the decimal separator from the C library under the
// user's locale. Texts are bytes in the locale's encoding (UTF-8 in
// practice); bytes that do not decode pass through unchanged.
#include "platform/locale.h"

#include <climits>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <cwctype>

namespace mk::platform {
namespace {

using CaseMap = std::wint_t (*)(std::wint_t);

std::wint_t Upper(std::wint_t c) { return std::towupper(c); }
std::wint_t Lower(std::wint_t c) { return std::towlower(c); }
std::wint_t Fold(std::wint_t c) { return std::towlower(std::towupper(c)); }

std::string MapCharacters(const std::string& text, CaseMap map) {
  std::string out;
  out.reserve(text.size());
  std::mbstate_t in_state{};
  size_t i = 0;
  while (i < text.size()) {
    wchar_t wide;
    size_t used = std::mbrtowc(&wide, text.data() + i, text.size() - i, &in_state);
    if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2)) {
      out += text[i++];
      in_state = std::mbstate_t{};
      continue;
    }
    if (used == 0) used = 1;  // a zero byte
    char bytes[MB_LEN_MAX];
    std::mbstate_t out_state{};
    size_t made =
        std::wcrtomb(bytes, static_cast<wchar_t>(map(static_cast<std::wint_t>(wide))), &out_state);
    if (made == static_cast<size_t>(-1)) {
      out.append(text, i, used);
    } else {
      out.append(bytes, made);
    }
    i += used;
  }
  return out;
}

class PosixLocale : public Locale {
 public:
  PosixLocale() {
    std::setlocale(LC_ALL, "");
    const char* point = std::localeconv()->decimal_point;
    decimal_separator_ = point != nullptr && std::strlen(point) == 1 ? point[0] : '.';
    // The separator is kept above; numbers are otherwise read and written the
    // same way under every locale, so that no "%f" or strtod in the process
    // changes its meaning with the user's language.
    std::setlocale(LC_NUMERIC, "C");
  }

  std::string ToUpper(const std::string& text) override { return MapCharacters(text, &Upper); }
  std::string ToLower(const std::string& text) override { return MapCharacters(text, &Lower); }
  bool EqualIgnoringCase(const std::string& a, const std::string& b) override {
    return MapCharacters(a, &Fold) == MapCharacters(b, &Fold);
  }
  size_t CharacterLength(const std::string& text, size_t at) override {
    std::mbstate_t state{};
    const size_t used = std::mbrtowc(nullptr, text.data() + at, text.size() - at, &state);
    if (used == 0 || used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2)) return 1;
    return used;
  }
  bool IsControlCharacter(const std::string& text, size_t at) override {
    std::mbstate_t state{};
    wchar_t wide = 0;
    const size_t used = std::mbrtowc(&wide, text.data() + at, text.size() - at, &state);
    if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2)) {
      return Locale::IsControlCharacter(text, at);
    }
    return std::iswcntrl(static_cast<std::wint_t>(wide)) != 0;
  }
  char DecimalSeparator() override { return decimal_separator_; }

 private:
  char decimal_separator_ = '.';
};

}  // namespace

std::unique_ptr<Locale> Locale::CreateReal() { return std::make_unique<PosixLocale>(); }

}  // namespace mk::platform
