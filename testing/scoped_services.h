// Puts a fake in place of a platform service for the lifetime of a scope.
//
//   FakeFileSystem fs;
//   ScopedService use_fs(&fs);   // platform::files() is fs until the scope ends
#pragma once

#include <type_traits>
#include <utility>

#include "platform/services.h"

namespace mk::testing {

namespace internal {
inline platform::Console* Swap(platform::Console* s) { return platform::SetConsole(s); }
inline platform::FileSystem* Swap(platform::FileSystem* s) { return platform::SetFiles(s); }
inline platform::SettingsStore* Swap(platform::SettingsStore* s) {
  return platform::SetSettingsStore(s);
}
inline platform::Locale* Swap(platform::Locale* s) { return platform::SetLocale(s); }
inline platform::ProcessTable* Swap(platform::ProcessTable* s) { return platform::SetProcesses(s); }
inline automation::ObjectFactory* Swap(automation::ObjectFactory* s) {
  return platform::SetObjects(s);
}
inline automation::Engines* Swap(automation::Engines* s) { return platform::SetEngines(s); }
}  // namespace internal

/// Installs fake as its service on construction and puts back the service
/// that was in place before (a fake, or the real one) on destruction. Scopes
/// must nest: the last installed is the first restored.
template <typename Fake>
class ScopedService {
  using Service = std::remove_pointer_t<decltype(internal::Swap(std::declval<Fake*>()))>;

 public:
  explicit ScopedService(Fake* fake) : previous_(internal::Swap(static_cast<Service*>(fake))) {}
  ~ScopedService() { internal::Swap(previous_); }
  ScopedService(const ScopedService&) = delete;
  ScopedService& operator=(const ScopedService&) = delete;

 private:
  Service* previous_;
};

}  // namespace mk::testing
