// The platform services the core uses. Each is the real implementation of
// this build unless a test put a fake in its place (testing/scoped_services.h).
#pragma once

namespace mk::automation {
class Engines;
class ObjectFactory;
}

namespace mk::platform {

class Console;
class FileSystem;
class SettingsStore;
class Locale;
class ProcessTable;

Console& console();
FileSystem& files();
SettingsStore& settings_store();
Locale& locale();
ProcessTable& processes();
automation::ObjectFactory& objects();
automation::Engines& engines();

/// Replaces a service for the rest of the process, or until replaced again;
/// returns the previous one. Null restores the real one. Tests only: the
/// pointers are not guarded.
Console* SetConsole(Console* fake);
FileSystem* SetFiles(FileSystem* fake);
SettingsStore* SetSettingsStore(SettingsStore* fake);
Locale* SetLocale(Locale* fake);
ProcessTable* SetProcesses(ProcessTable* fake);
automation::ObjectFactory* SetObjects(automation::ObjectFactory* fake);
automation::Engines* SetEngines(automation::Engines* fake);

}  // namespace mk::platform
