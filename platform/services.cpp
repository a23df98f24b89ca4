/*
 * Hands out the process-wide platform services. Each accessor returns the fake a test installed
 * through its Set function when one is set, and otherwise a real instance made on first use. The
 * fakes sit in atomics, so a swap and a concurrent read never tear. The Set functions return the
 * previous pointer so that a test can put it back.
 */
#include "platform/services.h"

#include <atomic>
#include <memory>

#include "platform/automation.h"
#include "platform/console.h"
#include "platform/engines.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "platform/processes.h"
#include "platform/settings_store.h"

namespace mk::platform {
namespace {

// Each real service is made on first use and lives until the process ends:
// the watchdog and the interrupt handler may use them while the main thread
// is already returning from main, so none is ever destroyed.
template <typename T, typename Make>
T& Real(Make make) {
  // Each T and Make pair has its own static, made once even when first calls race. release drops
  // ownership, so no destructor runs at exit.
  static T* instance = make().release();
  return *instance;
}

// Null means the real service. A non-null pointer stays the test's, which must keep it alive while
// it is set.
std::atomic<Console*> g_console{nullptr};
std::atomic<FileSystem*> g_files{nullptr};
std::atomic<SettingsStore*> g_settings_store{nullptr};
std::atomic<Locale*> g_locale{nullptr};
std::atomic<ProcessTable*> g_processes{nullptr};
std::atomic<automation::ObjectFactory*> g_objects{nullptr};
std::atomic<automation::Engines*> g_engines{nullptr};

Console& RealConsole() {
  // The real console is built from the standard sink, so it takes a lambda rather than a
  // CreateReal.
  return Real<Console>([] { return std::make_unique<Console>(ConsoleSink::CreateStandard()); });
}

}  // namespace

Console& console() {
  // Checked on every call, so a swap applies from the next call; a reference obtained earlier
  // keeps pointing at the old service.
  Console* fake = g_console.load();
  return fake ? *fake : RealConsole();
}
FileSystem& files() {
  FileSystem* fake = g_files.load();
  return fake ? *fake : Real<FileSystem>(&FileSystem::CreateReal);
}
SettingsStore& settings_store() {
  SettingsStore* fake = g_settings_store.load();
  return fake ? *fake : Real<SettingsStore>(&SettingsStore::CreateReal);
}
Locale& locale() {
  Locale* fake = g_locale.load();
  return fake ? *fake : Real<Locale>(&Locale::CreateReal);
}
ProcessTable& processes() {
  ProcessTable* fake = g_processes.load();
  return fake ? *fake : Real<ProcessTable>(&ProcessTable::CreateReal);
}
automation::ObjectFactory& objects() {
  automation::ObjectFactory* fake = g_objects.load();
  return fake ? *fake : Real<automation::ObjectFactory>(&automation::ObjectFactory::CreateReal);
}

automation::Engines& engines() {
  automation::Engines* fake = g_engines.load();
  return fake ? *fake : Real<automation::Engines>(&automation::Engines::CreateReal);
}

// exchange returns the old pointer for restoring; null goes back to the real service.
Console* SetConsole(Console* fake) { return g_console.exchange(fake); }
FileSystem* SetFiles(FileSystem* fake) { return g_files.exchange(fake); }
SettingsStore* SetSettingsStore(SettingsStore* fake) { return g_settings_store.exchange(fake); }
Locale* SetLocale(Locale* fake) { return g_locale.exchange(fake); }
ProcessTable* SetProcesses(ProcessTable* fake) { return g_processes.exchange(fake); }
automation::ObjectFactory* SetObjects(automation::ObjectFactory* fake) {
  return g_objects.exchange(fake);
}
automation::Engines* SetEngines(automation::Engines* fake) { return g_engines.exchange(fake); }

}  // namespace mk::platform
