#include "platform/settings_store.h"

#include <windows.h>
#include <shlobj.h>

namespace mk::platform {
namespace {

constexpr DWORD kProfileBufferSize = 2048;

class RealSettingsStore : public SettingsStore {
 public:
  std::string AppDataFolder() override {
    char path[MAX_PATH] = {};
    LPITEMIDLIST item = nullptr;
    // Without a folder the caller goes on with an empty one and then finds
    // no settings file; nothing else is to be done here.
    if (SUCCEEDED(::SHGetSpecialFolderLocation(nullptr, CSIDL_APPDATA, &item)) && item) {
      if (!::SHGetPathFromIDListA(item, path)) path[0] = '\0';
      ::CoTaskMemFree(item);
    }
    return path;
  }

  std::string ReadProfileString(const std::string& file, const std::string& section,
                                const std::string& key, const std::string& default_value) override {
    char value[kProfileBufferSize] = {};
    DWORD length = ::GetPrivateProfileStringA(section.c_str(), key.c_str(), default_value.c_str(),
                                              value, kProfileBufferSize, file.c_str());
    return std::string(value, length);
  }
};

}  // namespace

std::unique_ptr<SettingsStore> SettingsStore::CreateReal() {
  return std::make_unique<RealSettingsStore>();
}

}  // namespace mk::platform
