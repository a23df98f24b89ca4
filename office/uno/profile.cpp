#include "office/uno/profile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <vector>

#include <rtl/digest.h>
#include <rtl/ustring.hxx>

#include "formats/file_url.h"
#include "platform/document_failures.h"
#include "office/uno/engine_program.h"
#include "office/uno/run_folder.h"
#include "office/uno/runtime.h"
#include "platform/system-posix.h"

namespace mk::automation::uno {

namespace {

// The engine's profile turns document locking off, so that loading a
// document leaves no lock file beside it. Documents are untrusted: no macro
// of theirs runs (nor their VBA code) and no link of theirs is updated.
const struct {
  const char* path;
  const char* name;
  const char* value;
} kProfileSettings[] = {
    {"/org.openoffice.Office.Common/Misc", "UseLocking", "false"},
    {"/org.openoffice.Office.Common/Misc", "UseDocumentSystemFileLocking", "false"},
    {"/org.openoffice.Office.Common/Misc", "UseDocumentOOoLockFile", "false"},
    {"/org.openoffice.Office.Common/Security/Scripting", "DisableMacrosExecution", "true"},
    {"/org.openoffice.Office.Common/Security/Scripting", "MacroSecurityLevel", "3"},
    {"/org.openoffice.Office.Writer/Filter/Import/VBA", "Executable", "false"},
    {"/org.openoffice.Office.Calc/Filter/Import/VBA", "Executable", "false"},
    {"/org.openoffice.Office.Writer/Content/Update", "Link", "0"},  // never
    {"/org.openoffice.Office.Calc/Content/Update", "Link", "1"},    // never
};

// The engine has no way to reach the network: without the content providers
// of http, https, WebDAV, FTP and CMIS, no linked image, style sheet, OLE
// object or external data is fetched; local links still work.
constexpr const char kContentProviders[] =
    "/org.openoffice.ucb.Configuration/ContentProviders/"
    "org.openoffice.ucb.Configuration:ContentProvidersDataPrimaryKeys['Local']/SecondaryKeys/"
    "org.openoffice.ucb.Configuration:ContentProvidersDataSecondaryKeys['Office']/ProviderData";
constexpr const char* kRemovedContentProviders[] = {
    "Provider3",   "Provider4",   "Provider4a", "Provider12",
    "Provider12a", "Provider12b", "Provider6",  "Provider43",
};

constexpr const char kProfileSettingsStart[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\""
    " xmlns:xs=\"http://www.w3.org/2001/XMLSchema\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
constexpr const char kProfileSettingsEnd[] = "</oor:items>\n";

std::string SettingItem(const std::string& path, const std::string& name,
                        const std::string& value) {
  return "<item oor:path=\"" + path + "\"><prop oor:name=\"" + name + "\" oor:op=\"fuse\"><value>" +
         value + "</value></prop></item>\n";
}

// The installed suite's version, as its configuration states it.
constexpr const char kSuiteConfiguration[] = MK_OFFICE_PROGRAM_DIR "/../share/registry/main.xcd";
constexpr const char kSuiteVersionProperty[] = "<prop oor:name=\"ooSetupVersion\">";

/// The run's first-start registry: the extension registry that an engine's
/// first start made, kept in a folder of its own; empty while the run has
/// none. Written under its mutex, before any profile of the run copies it.
struct FirstStartRegistry {
  std::mutex mutex;
  std::string folder;
  bool tried = false;
};

FirstStartRegistry& TheRegistry() {
  static auto* registry = new FirstStartRegistry;
  return *registry;
}

/// The engine names its single-instance pipe after the MD5 of its profile's
/// URL in UTF-16, each byte in hexadecimal without leading zeros.
std::string ProfileHash(const std::string& profile_url) {
  OUString url = ToUString(profile_url);
  sal_uInt8 digest[RTL_DIGEST_LENGTH_MD5];
  rtl_digest_MD5(url.getStr(), static_cast<sal_uInt32>(url.getLength() * sizeof(sal_Unicode)),
                 digest, sizeof digest);
  std::string hash;
  char hex[4];
  for (sal_uInt8 byte : digest) {
    snprintf(hex, sizeof hex, "%x", byte);
    hash += hex;
  }
  return hash;
}

bool WriteFile(const std::string& path, const char* content) {
  FILE* file = fopen(path.c_str(), "w");
  if (!file) return false;
  bool ok = fputs(content, file) >= 0;
  return fclose(file) == 0 && ok;
}

bool CopyFile(const std::string& from, const std::string& to) {
  FILE* in = fopen(from.c_str(), "rb");
  if (!in) return false;
  FILE* out = fopen(to.c_str(), "wb");
  bool ok = out != nullptr;
  char buffer[8192];
  while (ok) {
    size_t n = fread(buffer, 1, sizeof buffer, in);
    if (n == 0) break;
    ok = fwrite(buffer, 1, n, out) == n;
  }
  ok = ok && !ferror(in);
  fclose(in);
  return out && fclose(out) == 0 && ok;
}

/// Copies the files and folders of from into the new folder to.
bool CopyTree(const std::string& from, const std::string& to) {
  if (mkdir(to.c_str(), 0700) != 0) return false;
  for (const auto& name : FolderNames(from)) {
    if (name == "." || name == "..") continue;
    std::string source = from + "/" + name, target = to + "/" + name;
    struct stat st;
    if (lstat(source.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
      if (!CopyTree(source, target)) return false;
    } else if (!S_ISREG(st.st_mode) || !CopyFile(source, target)) {
      return false;
    }
  }
  return true;
}

/// The version of the installed suite; empty when it cannot be read.
std::string SuiteVersion() {
  FILE* file = fopen(kSuiteConfiguration, "rb");
  if (!file) return "";
  std::string text;
  char buffer[65536];
  while (size_t n = fread(buffer, 1, sizeof buffer, file)) text.append(buffer, n);
  fclose(file);
  size_t at = text.find(kSuiteVersionProperty);
  size_t value = at == std::string::npos ? at : text.find("<value>", at);
  size_t end = value == std::string::npos ? value : text.find("</value>", value);
  if (end == std::string::npos || end - value > 64) return "";
  std::string version = text.substr(value + 7, end - value - 7);
  return version.find_first_not_of("0123456789.") == std::string::npos ? version : "";
}

/// The settings of a new engine profile, but the end of their list. A profile that has not seen the
/// installed version makes the engine run its graphics self-tests on every
/// start, most of the start's time; their outcome concerns screen output
/// only. The profile is marked as having seen it.
const std::string& ProfileSettings() {
  static const std::string* settings = [] {
    std::string version = SuiteVersion();
    auto* text = new std::string(kProfileSettingsStart);
    for (const auto& setting : kProfileSettings) {
      *text += SettingItem(setting.path, setting.name, setting.value);
    }
    if (DocumentMacrosAllowed()) {  // a test's engine only; the later item wins
      const char* scripting = "/org.openoffice.Office.Common/Security/Scripting";
      *text += SettingItem(scripting, "DisableMacrosExecution", "false") +
               SettingItem(scripting, "MacroSecurityLevel", "0");
    }
    for (const char* provider : kRemovedContentProviders) {
      *text += std::string("<item oor:path=\"") + kContentProviders + "\"><node oor:name=\"" +
               provider + "\" oor:op=\"remove\"/></item>\n";
    }
    if (!version.empty()) {
      *text += SettingItem("/org.openoffice.Setup/Product", "ooSetupLastVersion", version);
    }
    return text;
  }();
  return *settings;
}

/// The text of a file that lists one socket a line.
std::string SocketList(std::initializer_list<std::string> sockets) {
  std::string text;
  for (const std::string& socket : sockets) text += socket + "\n";
  return text;
}

/// Writes a new profile's files into profile, the folder made for it.
bool WriteProfile(const std::string& profile, const std::string& pipe_name) {
  // The accept string lives here and not on the engine's command line, which
  // every user of the machine may read.
  std::string settings = ProfileSettings();
  std::string sockets = SocketList({SingleInstanceSocket(profile)});
  if (!pipe_name.empty()) {
    settings += SettingItem("/org.openoffice.Setup/Office", "ooSetupConnectionURL",
                            "pipe,name=" + pipe_name + ";urp;");
    sockets = SocketList({PipeSocket(pipe_name)}) + sockets;
  }
  settings += kProfileSettingsEnd;
  return WriteFile(profile + "/" + kSocketList, sockets.c_str()) &&
         mkdir((profile + "/user").c_str(), 0700) == 0 &&
         mkdir((profile + "/tmp").c_str(), 0700) == 0 &&
         WriteFile(profile + "/user/registrymodifications.xcu", settings.c_str());
}

/// Keeps the extension registry that the first start of the engine of
/// profile_dir made, as the run's first-start registry. Under the registry's
/// mutex.
void KeepRegistryOf(const std::string& profile_dir, FirstStartRegistry& kept) {
  const std::string registry = profile_dir + "/user/extensions";
  struct stat st;
  if (stat((registry + "/buildid").c_str(), &st) != 0) return;
  std::string folder = MakeFolderInRun("registry-");
  if (folder.empty()) return;
  if (rename(registry.c_str(), (folder + "/extensions").c_str()) != 0) {
    RemoveFolderInRun(folder);
    return;
  }
  kept.folder = folder + "/extensions";
}

/// A new profile, with a copy of the registry kept (none when empty).
std::string MakeProfile(const std::string& pipe_name, const std::string& kept, std::string* error) {
  std::string profile = MakeFolderInRun("engine-");
  if (profile.empty() || !WriteProfile(profile, pipe_name)) {
    const int cause = errno;
    *error = IsFileSystemFailure(cause)
                 ? std::string("the office engine ") + platform::kCannotWriteFilesIn +
                       platform::TempFolder() + ": " + platform::ErrorText(cause)
                 : "cannot create the engine's folder in " + platform::TempFolder() + ": " + platform::ErrorText(cause);
    if (!profile.empty()) RemoveFolderInRun(profile);
    return "";
  }
  const std::string registry = profile + "/user/extensions";
  if (!kept.empty() && !CopyTree(kept, registry)) RemoveTree(registry);
  return profile;
}

}  // namespace

std::string NewPipeName() {
  const std::string random = RandomName();
  return random.empty() ? "" : "mk_" + random;
}

std::string PipeSocket(const std::string& pipe_name) {
  return "/tmp/OSL_PIPE_" + std::to_string(getuid()) + "_" + pipe_name;
}

std::string MakeEngineProfile(const std::string& pipe_name, std::string* error) {
  std::string kept;
  {
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    kept = TheRegistry().folder;
  }
  return MakeProfile(pipe_name, kept, error);
}

std::string SingleInstanceSocket(const std::string& profile_dir) {
  return PipeSocket("SingleOfficeIPC_" + ProfileHash(ProfileUrl(profile_dir)));
}

std::string ProfileUrl(const std::string& profile_dir) {
  return platform::PosixFileUrl(profile_dir);
}

void RemoveEngineProfile(const std::string& profile_dir) {
  if (!profile_dir.empty()) RemoveFolderInRun(profile_dir);
}

void PrepareFirstStartRegistry(
    const std::function<bool(const std::string& profile_dir)>& first_start) {
  FirstStartRegistry& kept = TheRegistry();
  std::lock_guard<std::mutex> lock(kept.mutex);
  if (kept.tried) return;
  kept.tried = true;
  std::string error;
  const std::string profile = MakeProfile("", "", &error);
  if (profile.empty()) return;
  if (first_start(profile)) KeepRegistryOf(profile, kept);
  RemoveEngineProfile(profile);
}

void DropFirstStartRegistry() {
  FirstStartRegistry& kept = TheRegistry();
  // A first start under way belongs to a launch under way, which wants it.
  std::unique_lock<std::mutex> lock(kept.mutex, std::try_to_lock);
  if (!lock.owns_lock()) return;
  kept.tried = false;
  if (kept.folder.empty()) return;
  RemoveFolderInRun(kept.folder.substr(0, kept.folder.rfind('/')));
  kept.folder.clear();
}

}  // namespace mk::automation::uno
