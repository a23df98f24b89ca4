// A locale with ASCII letter case and a decimal separator of the test's choice.
#pragma once

#include <string>

#include "platform/locale.h"

namespace mk::testing {

/// Only "A" to "Z" and "a" to "z" change case; every other byte stays.
class FakeLocale : public platform::Locale {
 public:
  explicit FakeLocale(char decimal_separator = '.') : decimal_separator_(decimal_separator) {}

  std::string ToUpper(const std::string& text) override {
    std::string out = text;
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }
  std::string ToLower(const std::string& text) override {
    std::string out = text;
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  bool EqualIgnoringCase(const std::string& a, const std::string& b) override {
    return ToLower(a) == ToLower(b);
  }
  /// Every byte is a character.
  size_t CharacterLength(const std::string&, size_t) override { return 1; }
  char DecimalSeparator() override { return decimal_separator_; }

  void set_decimal_separator(char c) { decimal_separator_ = c; }

 private:
  char decimal_separator_;
};

}  // namespace mk::testing
