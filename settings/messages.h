// The texts of the settings subsystem, letter for letter: the conversion
// errors, which the platform layer forms in German.
#pragma once

#include <string>

namespace mk::settings_messages {

/// The class name of a value that does not convert.
constexpr const char* kConvertErrorClass = "EConvertError";

/// text as read, between apostrophes.
inline std::string NotABoolean(const std::string& text) {
  return "'" + text + "' ist kein gültiger boolescher Wert";
}

inline std::string NotAnInteger(const std::string& text) {
  return "'" + text + "' ist kein gültiger Integerwert";
}

}  // namespace mk::settings_messages
