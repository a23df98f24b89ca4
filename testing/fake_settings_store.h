// An in-memory settings store: an application-data folder and profile texts
// read with the real profile rules (formats/profile_parser.h).
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/settings_store.h"

namespace mk::testing {

class FakeSettingsStore : public platform::SettingsStore {
 public:
  struct Read {
    std::string file, section, key, default_value;
  };

  explicit FakeSettingsStore(std::string app_data_folder = "/home/user/.config")
      : app_data_folder_(std::move(app_data_folder)) {}

  void set_app_data_folder(std::string folder);
  /// Puts a profile with the given text at path (replacing one that is there).
  void SetFile(const std::string& path, std::string text);
  /// Takes the profile at path away: reads of it give their defaults.
  void RemoveFile(const std::string& path);
  /// The nth profile read (1 for the first) finds the file unreadable.
  void FailRead(int nth);
  /// Whether other users may read the file at path (OthersMayRead).
  void SetOthersMayRead(const std::string& path, bool may);
  /// Every profile read so far, in order.
  std::vector<Read> reads() const;

  std::string AppDataFolder() override;
  /// Names are compared by platform::locale(), as the real store does.
  std::string ReadProfileString(const std::string& file, const std::string& section,
                                const std::string& key, const std::string& default_value) override;
  bool OthersMayRead(const std::string& file) override;

 private:
  mutable std::mutex mutex_;
  std::string app_data_folder_;
  std::map<std::string, std::string> files_;
  std::map<std::string, bool> others_may_read_;
  std::vector<Read> reads_;
  int fail_read_ = 0;
};

}  // namespace mk::testing
