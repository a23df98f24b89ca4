// Placeholder until the POSIX settings store lands.
#include "platform/settings_store.h"
namespace mk::platform {
std::unique_ptr<SettingsStore> SettingsStore::CreateReal() { return nullptr; }
}
