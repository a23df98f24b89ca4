// The text conversions of settings values: any text, under "." or "," as the
// locale's decimal separator.
//
// Properties: TextToInt and TextToBool agree with plain references written
// from the settings file's rules (below) on whether the text converts and to
// what, and a text that does not convert gives the conversion error that
// quotes it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/error.h"
#include "platform/locale.h"
#include "platform/services.h"
#include "settings/messages.h"
#include "settings/settings_file.h"

namespace {

using mk::fuzz::Quoted;

// The real locale's letter case with a decimal separator of the input's choice.
class SeparatorLocale : public mk::platform::Locale {
 public:
  std::string ToUpper(const std::string& text) override { return real().ToUpper(text); }
  std::string ToLower(const std::string& text) override { return real().ToLower(text); }
  bool EqualIgnoringCase(const std::string& a, const std::string& b) override {
    return real().EqualIgnoringCase(a, b);
  }
  size_t CharacterLength(const std::string& text, size_t at) override {
    return real().CharacterLength(text, at);
  }
  char DecimalSeparator() override { return separator_; }
  void set_separator(char separator) { separator_ = separator; }

 private:
  static Locale& real() { return mk::fuzz::Utf8Locale(); }
  char separator_ = '.';
};

bool IsDigitOf(int base, char c) {
  if (c >= '0' && c <= '9') return true;
  return base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

size_t SkipBlanks(const std::string& text, size_t i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  return i;
}

// Blanks, a sign, a hexadecimal prefix ("$", "x", "X", "0x", "0X") and 1 to 8
// significant hexadecimal digits as a 32-bit pattern, or decimal digits of a
// value in the 32-bit range; the sign negates; nothing may follow.
std::optional<int32_t> ReferenceInt(const std::string& text) {
  size_t i = SkipBlanks(text, 0);
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  int base = 10;
  if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) {
    base = 16;
    i += 2;
  } else if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  }
  std::string digits = text.substr(i);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (!IsDigitOf(base, c)) return std::nullopt;
  }
  digits.erase(0, digits.find_first_not_of('0'));
  if (digits.size() > (base == 16 ? 8u : 10u)) return std::nullopt;
  const int64_t magnitude = digits.empty() ? 0 : std::strtoll(digits.c_str(), nullptr, base);
  if (base == 16) {
    const uint32_t pattern = static_cast<uint32_t>(magnitude);
    return static_cast<int32_t>(negative ? 0u - pattern : pattern);
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

// Blanks, a sign, digits with at most one separator (at least one of either),
// an exponent of "E" or "e", a sign and digits, blanks: true when not zero.
// The C library reads the number; beyond extended precision it is none.
std::optional<bool> ReferenceDecimal(const std::string& text, char separator) {
  size_t i = SkipBlanks(text, 0);
  std::string number;  // in the C locale's notation
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) number += text[i++];
  bool any = false, separated = false;
  for (; i < text.size(); ++i) {
    if (IsDigitOf(10, text[i])) {
      number += text[i];
    } else if (text[i] == separator && !separated) {
      number += '.';
      separated = true;
    } else {
      break;
    }
    any = true;
  }
  if (!any) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    number += text[i++];
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) number += text[i++];
    if (i == text.size() || !IsDigitOf(10, text[i])) return std::nullopt;
    while (i < text.size() && IsDigitOf(10, text[i])) number += text[i++];
  }
  if (SkipBlanks(text, i) != text.size()) return std::nullopt;
  const long double value = std::strtold(number.c_str(), nullptr);
  if (std::isinf(value)) return std::nullopt;
  return value != 0;
}

bool AsciiEqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool IsAscii(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) > 0x7F) return false;
  }
  return true;
}

template <typename Result>
std::optional<Result> Convert(Result (*convert)(const std::string&), const std::string& text,
                              const std::string& message) {
  try {
    return convert(text);
  } catch (const mk::Error& e) {
    FUZZ_CHECK(e.ClassName() == mk::settings_messages::kConvertErrorClass, Quoted(text));
    FUZZ_CHECK(e.Message() == message, Quoted(text) + " gave " + Quoted(e.Message()));
    return std::nullopt;
  }
}

template <typename Value>
std::string Show(std::optional<Value> value) {
  return value ? std::to_string(*value) : "an error";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SeparatorLocale* locale = [] {
    auto* made = new SeparatorLocale;
    mk::platform::SetLocale(made);
    return made;
  }();
  if (size == 0) return 0;
  const char separator = data[0] == ',' ? ',' : '.';
  locale->set_separator(separator);
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string where = Quoted(text) + " with " + Quoted(std::string(1, separator));

  const std::optional<int32_t> integer =
      Convert(&mk::TextToInt, text, mk::settings_messages::NotAnInteger(text));
  const std::optional<int32_t> expected_integer = ReferenceInt(text);
  FUZZ_CHECK(integer == expected_integer,
             where + ": " + Show(integer) + ", expected " + Show(expected_integer));

  const std::optional<bool> boolean =
      Convert(&mk::TextToBool, text, mk::settings_messages::NotABoolean(text));
  std::optional<bool> expected_boolean = ReferenceDecimal(text, separator);
  if (!expected_boolean && AsciiEqualIgnoringCase(text, "True")) expected_boolean = true;
  if (!expected_boolean && AsciiEqualIgnoringCase(text, "False")) expected_boolean = false;
  // Beyond ASCII the locale decides which words are "True" and "False".
  if (expected_boolean || IsAscii(text)) {
    FUZZ_CHECK(boolean == expected_boolean,
               where + ": " + Show(boolean) + ", expected " + Show(expected_boolean));
  }
  return 0;
}
