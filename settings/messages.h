// The texts of the settings subsystem, letter for letter: the conversion
// errors, which the platform layer forms in German, and the warning about
// passwords that others may read.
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

/// The warning on standard error about a settings file that holds a
/// password and that other users may read.
inline std::string PasswordsOthersMayRead(const std::string& path) {
  return "mk: warning: the settings file " + path +
         " holds a password, and other users may read it. It should be readable by its owner "
         "alone (chmod 600).\r\n";
}

}  // namespace mk::settings_messages
