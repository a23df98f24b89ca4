#include "settings/settings_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "formats/paths.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "platform/services.h"
#include "platform/settings_store.h"
#include "settings/messages.h"

namespace mk {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Cursor over a text being parsed.
struct Scan {
  std::string_view text;
  size_t pos = 0;

  bool AtEnd() const { return pos == text.size(); }
  char Peek() const { return AtEnd() ? '\0' : text[pos]; }
  bool Take(char c) {
    if (AtEnd() || text[pos] != c) return false;
    ++pos;
    return true;
  }
  void SkipBlanks() {
    while (!AtEnd() && IsBlank(text[pos])) ++pos;
  }
};

// Reads the digits of an exponent into *exponent, saturated far outside the
// range of extended precision; false when there is none.
bool ReadExponent(Scan& s, long long* exponent) {
  constexpr long long kFarOut = 1000000000;
  bool negative = s.Take('-');
  if (!negative) s.Take('+');
  if (!IsDigit(s.Peek())) return false;
  long long value = 0;
  while (IsDigit(s.Peek())) {
    value = std::min(value * 10 + (s.text[s.pos++] - '0'), kFarOut);
  }
  *exponent = negative ? -value : value;
  return true;
}

// Whether the significant digits times ten to the power scale are zero or,
// for a non-zero value, false when they lie beyond extended precision. A
// value too small for it reads as zero.
bool FitsExtended(const std::string& digits, long long scale, bool* zero) {
  constexpr long long kBeyond = 6000;  // decimal orders past either end of the range
  long long order = scale + static_cast<long long>(digits.size());
  if (digits.empty() || order < -kBeyond) {
    *zero = true;
    return true;
  }
  if (order > kBeyond) return false;
  // No decimal point in this form, so the C library reads it the same way
  // under every locale.
  std::string number = digits + "e" + std::to_string(scale);
  errno = 0;
  long double value = std::strtold(number.c_str(), nullptr);
  if (std::isinf(value) || (errno == ERANGE && value == HUGE_VALL)) return false;
  *zero = value == 0;
  return true;
}

// A decimal number in the locale's notation; false when text is none.
bool ParseDecimal(const std::string& text, char separator, bool* zero) {
  Scan s{text};
  s.SkipBlanks();
  if (!s.Take('-')) s.Take('+');
  std::string digits;  // significant digits, leading zeros dropped
  long long scale = 0;
  bool mantissa = false, after_separator = false;
  for (;; ++s.pos) {
    char c = s.Peek();
    if (IsDigit(c)) {
      if (c != '0' || !digits.empty()) digits += c;
      if (after_separator) --scale;
    } else if (c == separator && !after_separator) {
      after_separator = true;
    } else {
      break;
    }
    mantissa = true;
  }
  if (!mantissa) return false;
  if (s.Take('E') || s.Take('e')) {
    long long exponent;
    if (!ReadExponent(s, &exponent)) return false;
    scale += exponent;
  }
  s.SkipBlanks();
  return s.AtEnd() && FitsExtended(digits, scale, zero);
}

[[noreturn]] void FailConversion(const std::string& message) {
  throw Error(settings_messages::kConvertErrorClass, message);
}

// "$", "x", "X", "0x" or "0X".
bool TakeHexPrefix(Scan& s) {
  if (s.Take('$') || s.Take('x') || s.Take('X')) return true;
  std::string_view next = s.text.substr(s.pos, 2);
  if (next != "0x" && next != "0X") return false;
  s.pos += 2;
  return true;
}

// Hexadecimal digits as a 32-bit pattern; false without digits or with more
// than 8 significant ones.
bool ReadHex(Scan& s, uint32_t* pattern) {
  int significant = 0;
  bool any = false;
  uint32_t value = 0;
  for (int digit; (digit = HexDigit(s.Peek())) >= 0; ++s.pos) {
    any = true;
    if (value == 0 && digit == 0) continue;
    if (++significant > 8) return false;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  *pattern = value;
  return any;
}

// Decimal digits up to 2^31 (the magnitude of the lowest value); false
// without digits or beyond that.
bool ReadDecimal(Scan& s, uint32_t* magnitude) {
  constexpr uint64_t kLimit = uint64_t{1} << 31;
  if (!IsDigit(s.Peek())) return false;
  uint64_t value = 0;
  while (IsDigit(s.Peek())) {
    value = value * 10 + static_cast<uint64_t>(s.text[s.pos++] - '0');
    if (value > kLimit) return false;
  }
  *magnitude = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

std::string GetAppDataFolder() { return platform::settings_store().AppDataFolder(); }

std::string SettingsFilePath() {
  constexpr char kSep = platform::kPathSeparator;
  return GetAppDataFolder() + kSep + "MorvikMaker" + kSep + "mk.ini";
}

bool SettingsFileExists(const std::string& path) {
  return platform::files().GetPathKind(path) == platform::PathKind::kFile;
}

void WarnOfPasswordsOthersMayRead(const std::string& path) {
  const SettingsReader reader(path);
  if (reader.Read(settings::kDocumentOpenPassword).empty() &&
      reader.Read(settings::kPermissionPassword).empty()) {
    return;
  }
  if (platform::settings_store().OthersMayRead(path)) {
    platform::console().WriteError(settings_messages::PasswordsOthersMayRead(path));
  }
}

std::string SettingsReader::ReadText(const std::string& section, const std::string& key,
                                     const std::string& default_value) const {
  return platform::settings_store().ReadProfileString(path_, section, key, default_value);
}

bool TextToBool(const std::string& text) {
  platform::Locale& locale = platform::locale();
  bool zero = false;
  if (ParseDecimal(text, locale.DecimalSeparator(), &zero)) return !zero;
  if (locale.EqualIgnoringCase(text, "True")) return true;
  if (locale.EqualIgnoringCase(text, "False")) return false;
  FailConversion(settings_messages::NotABoolean(text));
}

int32_t TextToInt(const std::string& text) {
  Scan s{text};
  s.SkipBlanks();
  bool negative = s.Take('-');
  if (!negative) s.Take('+');
  uint32_t pattern = 0;
  bool read;
  if (TakeHexPrefix(s)) {
    read = ReadHex(s, &pattern);
  } else {
    read = ReadDecimal(s, &pattern) && (negative || pattern <= INT32_MAX);
  }
  if (!read || !s.AtEnd()) FailConversion(settings_messages::NotAnInteger(text));
  // The sign applies to the 32-bit pattern, so "-$80000000" stays the lowest value.
  if (negative) pattern = 0u - pattern;
  return static_cast<int32_t>(pattern);
}

EnginesSetting TextToEngines(const std::string& text) {
  constexpr std::string_view kAuto = "auto";
  const bool automatic =
      text.size() == kAuto.size() &&
      std::equal(text.begin(), text.end(), kAuto.begin(), [](char c, char lower) {
        return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == lower;
      });
  if (text.empty() || automatic) return {EnginesSetting::Kind::kAutomatic, 0};
  int value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return {EnginesSetting::Kind::kBad, 0};
    value = value * 10 + (c - '0');
    if (value > settings::kMostEngines) return {EnginesSetting::Kind::kBad, 0};
  }
  if (value < 1) return {EnginesSetting::Kind::kBad, 0};
  return {EnginesSetting::Kind::kCount, value};
}

void SharedSettingsReader::Create(const std::string& path) {
  auto reader = std::make_shared<const SettingsReader>(path);
  std::lock_guard<std::mutex> lock(mutex_);
  reader_ = std::move(reader);
}

void SharedSettingsReader::Release() {
  std::shared_ptr<const SettingsReader> released;
  std::lock_guard<std::mutex> lock(mutex_);
  released.swap(reader_);
}

std::shared_ptr<const SettingsReader> SharedSettingsReader::Get() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reader_;
}

}  // namespace mk
