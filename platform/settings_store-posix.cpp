// The settings folder after the XDG rules, and profile reads with the rules
// of formats/profile_parser.h over a file read afresh on every call.
#include "platform/settings_store.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "formats/profile_parser.h"
#include "platform/locale.h"
#include "platform/services.h"

namespace mk::platform {
namespace {

std::string WithoutTrailingSlashes(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

std::string HomeFromPasswordDatabase() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd record;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &record, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr) {
    return "";
  }
  return found->pw_dir;
}

// False when the file cannot be opened or read to its end; a folder counts
// as unreadable.
/// False when the file cannot be read whole, with the reason in *error.
bool ReadWholeFile(const std::string& path, std::string* text, int* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  char buffer[8192];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = errno;  // a folder gives EISDIR here
      break;
    }
    text->append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return n == 0;
}

class PosixSettingsStore : public SettingsStore {
 public:
  std::string AppDataFolder() override {
    const char* xdg = ::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') return WithoutTrailingSlashes(xdg);
    const char* home = ::getenv("HOME");
    std::string base = home != nullptr && home[0] != '\0' ? home : HomeFromPasswordDatabase();
    // With no home at all the path is "/.config": the callers then find no
    // settings file there, which they report.
    return WithoutTrailingSlashes(base) + "/.config";
  }

  std::string ReadProfileString(const std::string& file, const std::string& section,
                                const std::string& key, const std::string& default_value) override {
    std::string text;
    int error = 0;
    if (!ReadWholeFile(file, &text, &error)) text.clear();
    return FindProfileString(text, section, key, default_value, EqualIgnoringCaseIn(locale()));
  }

  bool Unreadable(const std::string& file) override {
    std::string text;
    int error = 0;
    // Nothing there is the missing settings file, reported as such.
    return !ReadWholeFile(file, &text, &error) && error != ENOENT && error != ENOTDIR;
  }

  bool OthersMayRead(const std::string& file) override {
    struct stat st;
    return ::stat(file.c_str(), &st) == 0 && (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
  }
};

}  // namespace

std::unique_ptr<SettingsStore> SettingsStore::CreateReal() {
  return std::make_unique<PosixSettingsStore>();
}

}  // namespace mk::platform
