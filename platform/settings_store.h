// The per-user settings folder and private-profile reads.
#pragma once

#include <memory>
#include <string>

namespace mk::platform {

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  /// The user's application-data folder without a trailing separator
  /// (CSIDL_APPDATA on Windows; $XDG_CONFIG_HOME, else ~/.config, on POSIX).
  virtual std::string AppDataFolder() = 0;
  /// One private-profile string read with the platform's rules: section and
  /// key matched without regard to case, the first of a name wins, blanks
  /// trimmed, one pair of enclosing quotes removed, at most 2047 bytes; the
  /// default for a missing key or section or an unreadable file. Reads the
  /// file afresh on every call, never writes it, and keeps nothing between
  /// calls, so that calls from several threads may overlap.
  virtual std::string ReadProfileString(const std::string& file, const std::string& section,
                                        const std::string& key,
                                        const std::string& default_value) = 0;
  /// True when something is at file that cannot be read whole: no
  /// permission, a folder, a read error. False when it can be read or
  /// nothing is there, and where the platform cannot tell (this default).
  virtual bool Unreadable(const std::string& file) {
    (void)file;
    return false;
  }

  /// True when users other than its owner may read file: its group's or
  /// everybody's read permission is set. False when they may not, when
  /// nothing is there, and where the platform cannot tell (this default).
  virtual bool OthersMayRead(const std::string& file) {
    (void)file;
    return false;
  }

  static std::unique_ptr<SettingsStore> CreateReal();
};

}  // namespace mk::platform
