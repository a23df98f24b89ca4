// The settings file: where it lies, how a value is read, and how a text
// becomes a boolean or an integer.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "settings/settings_keys.h"

namespace mk {

/// The user's application-data folder, without a trailing separator.
std::string GetAppDataFolder();

/// GetAppDataFolder() followed by the settings file's relative path
/// ("\MorvikMaker\mk.ini" on Windows, "/MorvikMaker/mk.ini" on POSIX).
std::string SettingsFilePath();

/// The settings file test: something exists at path and it is not a folder.
bool SettingsFileExists(const std::string& path);

/// Warns on standard error when the settings file at path holds a password
/// (DocumentOpenPassword or PermissionPassword not empty) and users other
/// than its owner may read it, as ssh does for a private key. The run goes
/// on as before.
void WarnOfPasswordsOthersMayRead(const std::string& path);

/// A reader over one settings file. It keeps the path and nothing else: every
/// read goes to the file anew, and reads from several threads may overlap.
class SettingsReader {
 public:
  explicit SettingsReader(std::string path) : path_(std::move(path)) {}

  /// The value of key in section, or default_value when the key, its section
  /// or the file is missing (see SettingsStore::ReadProfileString).
  std::string ReadText(const std::string& section, const std::string& key,
                       const std::string& default_value) const;
  /// The value of key, or its default.
  std::string Read(const settings::Key& key) const {
    return ReadText(key.section, key.name, key.default_value);
  }

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// A decimal number (non-zero is true), or "True"/"False" without regard to
/// case. Throws mk::Error ("EConvertError") with
/// "'%s' ist kein gültiger boolescher Wert" otherwise.
bool TextToBool(const std::string& text);

/// A 32-bit signed integer, decimal or hexadecimal ("$", "x", "0x").
/// Throws mk::Error ("EConvertError") with "'%s' ist kein gültiger Integerwert"
/// otherwise.
int32_t TextToInt(const std::string& text);

/// What the Engines setting asks for.
struct EnginesSetting {
  enum class Kind {
    kAutomatic,  ///< as many as the machine bears
    kCount,      ///< count engines
    kBad,        ///< a text that is neither
  };
  Kind kind = Kind::kAutomatic;
  int count = 0;  ///< kCount: from 1 to settings::kMostEngines
};

/// Empty or "Auto" (without regard to ASCII case) is kAutomatic; decimal
/// digits alone, of a value from 1 to settings::kMostEngines, are kCount;
/// anything else is kBad.
EnginesSetting TextToEngines(const std::string& text);

/// The run's shared reader (IniFile): created once the settings file has been
/// found, read by the main thread and the watchdog, released by the clean-up.
/// Release() never pulls the reader from under a read in progress: a reader
/// handed out by Get() stays valid until its holder lets it go.
class SharedSettingsReader {
 public:
  void Create(const std::string& path);
  /// From now on Get() gives null.
  void Release();
  /// The reader, or null when absent.
  std::shared_ptr<const SettingsReader> Get() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const SettingsReader> reader_;
};

}  // namespace mk
