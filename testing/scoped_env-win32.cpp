#include "testing/scoped_env.h"

#include <windows.h>

#include <cstdlib>

namespace mk::testing {

namespace {

constexpr char kShellFolders[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

}  // namespace

// _putenv_s changes the C runtime's copy and the process's own block, so that
// getenv and GetEnvironmentVariable agree; an empty value removes the name.
WithEnv::WithEnv(const std::string& name, const char* value) : name_(name) {
  if (const char* old = getenv(name.c_str())) {
    had_value_ = true;
    old_value_ = old;
  }
  _putenv_s(name_.c_str(), value ? value : "");
}

WithEnv::~WithEnv() { _putenv_s(name_.c_str(), had_value_ ? old_value_.c_str() : ""); }

WithConfigHome::WithConfigHome(const std::string& folder) {
  HKEY key = nullptr;
  ::RegCreateKeyExA(HKEY_CURRENT_USER, kShellFolders, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                    &key, nullptr);
  char old[MAX_PATH * 2];
  DWORD size = sizeof(old);
  had_value_ = ::RegQueryValueExA(key, "AppData", nullptr, nullptr, reinterpret_cast<BYTE*>(old),
                                  &size) == 0;
  if (had_value_) old_value_.assign(old, size ? size - 1 : 0);
  ::RegSetValueExA(key, "AppData", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>(folder.size() + 1));
  ::RegCloseKey(key);
}

WithConfigHome::~WithConfigHome() {
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_CURRENT_USER, kShellFolders, 0, KEY_WRITE, &key)) return;
  if (had_value_) {
    ::RegSetValueExA(key, "AppData", 0, REG_EXPAND_SZ,
                     reinterpret_cast<const BYTE*>(old_value_.c_str()),
                     static_cast<DWORD>(old_value_.size() + 1));
  } else {
    ::RegDeleteValueA(key, "AppData");
  }
  ::RegCloseKey(key);
}

}  // namespace mk::testing
