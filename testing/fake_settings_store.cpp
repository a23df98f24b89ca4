/*
 * Holds profile texts by path and answers reads by parsing the stored text with the shared profile
 * parser. Each read is logged, so a test can check the order and arguments of reads.
 */
#include "testing/fake_settings_store.h"

#include "formats/profile_parser.h"
#include "platform/locale.h"
#include "platform/services.h"

namespace mk::testing {

void FakeSettingsStore::set_app_data_folder(std::string folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  app_data_folder_ = std::move(folder);
}

void FakeSettingsStore::SetFile(const std::string& path, std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  files_[path] = std::move(text);
}

void FakeSettingsStore::RemoveFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  files_.erase(path);
}

void FakeSettingsStore::FailRead(int nth) {
  std::lock_guard<std::mutex> lock(mutex_);
  fail_read_ = nth;
}

std::vector<FakeSettingsStore::Read> FakeSettingsStore::reads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reads_;
}

std::string FakeSettingsStore::AppDataFolder() {
  std::lock_guard<std::mutex> lock(mutex_);
  return app_data_folder_;
}

std::string FakeSettingsStore::ReadProfileString(const std::string& file,
                                                 const std::string& section, const std::string& key,
                                                 const std::string& default_value) {
  std::string text;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The read is logged before the check, so reads_.size() is this read's number from 1;
    // FailRead's default of 0 never matches.
    reads_.push_back({file, section, key, default_value});
    auto it = files_.find(file);
    bool readable = it != files_.end() && static_cast<int>(reads_.size()) != fail_read_;
    // A missing or failing file leaves text empty, and that empty text is what gets parsed.
    if (readable) text = it->second;
  }
  // Parsing runs after the lock is released, so the locale lookup does not happen under mutex_.
  return platform::FindProfileString(text, section, key, default_value,
                                     platform::EqualIgnoringCaseIn(platform::locale()));
}

void FakeSettingsStore::SetOthersMayRead(const std::string& path, bool may) {
  std::lock_guard<std::mutex> lock(mutex_);
  others_may_read_[path] = may;
}

bool FakeSettingsStore::OthersMayRead(const std::string& file) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = others_may_read_.find(file);
  // Paths never set answer false.
  return found != others_may_read_.end() && found->second;
}

}  // namespace mk::testing
