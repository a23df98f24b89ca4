#include "platform/uno/profile.h"

#include <dirent.h>
#include <ftw.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <rtl/digest.h>
#include <rtl/ustring.hxx>

#include "platform/file_url.h"
#include "platform/uno/runtime.h"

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

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);
  return 0;
}

void RemoveTree(const std::string& path) {
  if (!path.empty()) nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

/// The extension registry of the first engine of this run that ended by
/// itself, kept in a folder of its own; empty until then. With a copy of it
/// in its profile, an engine skips its first-start work and the restart that
/// follows it. A conversion leaves the registry as the start made it.
std::string& KeptRegistry() {
  static auto* folder = new std::string;
  return *folder;
}

std::string PipeSocket(const std::string& pipe_name) {
  return "/tmp/OSL_PIPE_" + std::to_string(getuid()) + "_" + pipe_name;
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

std::string TempFolder() {
  const char* tmp = getenv("TMPDIR");
  return tmp && *tmp == '/' ? tmp : "/tmp";
}

constexpr const char kProfilePrefix[] = "mk-engine-";

/// A new folder for an engine's profile. It carries our pid, so that a later
/// run can tell when it has been left behind.
std::string MakeProfileFolder() {
  std::string pattern = TempFolder() + "/" + kProfilePrefix + std::to_string(getpid()) + "-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  return mkdtemp(buffer.data()) ? buffer.data() : "";
}

/// True when text starts with prefix followed by the pid of a process that
/// no longer runs.
bool LeftByEndedProcess(const std::string& text, const std::string& prefix) {
  if (text.compare(0, prefix.size(), prefix) != 0) return false;
  pid_t pid = static_cast<pid_t>(atol(text.c_str() + prefix.size()));
  return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
    closedir(dir);
  }
  return names;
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

/// The settings of a new engine profile. A profile that has not seen the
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
    for (const char* provider : kRemovedContentProviders) {
      *text += std::string("<item oor:path=\"") + kContentProviders + "\"><node oor:name=\"" +
               provider + "\" oor:op=\"remove\"/></item>\n";
    }
    if (!version.empty()) {
      *text += SettingItem("/org.openoffice.Setup/Product", "ooSetupLastVersion", version);
    }
    *text += kProfileSettingsEnd;
    return text;
  }();
  return *settings;
}

}  // namespace

std::string MakeEngineProfile() {
  std::string profile = MakeProfileFolder();
  if (profile.empty() || mkdir((profile + "/user").c_str(), 0700) != 0 ||
      mkdir((profile + "/tmp").c_str(), 0700) != 0 ||
      !WriteFile(profile + "/user/registrymodifications.xcu", ProfileSettings().c_str())) {
    RemoveTree(profile);
    return "";
  }
  const std::string registry = profile + "/user/extensions";
  if (!KeptRegistry().empty() && !CopyTree(KeptRegistry(), registry)) RemoveTree(registry);
  return profile;
}

void RemoveEngineFiles(const std::string& profile_dir, const std::string& pipe_name) {
  if (!pipe_name.empty()) {
    // A killed engine leaves its pipes' sockets behind: ours, and the one
    // through which it tells later starts with its profile to use it.
    unlink(PipeSocket(pipe_name).c_str());
    unlink(
        PipeSocket("SingleOfficeIPC_" + ProfileHash(platform::PosixFileUrl(profile_dir))).c_str());
  }
  RemoveTree(profile_dir);
}

bool HasKeptRegistry() { return !KeptRegistry().empty(); }

void DropKeptRegistry() {
  std::string& kept = KeptRegistry();
  if (kept.empty()) return;
  RemoveTree(kept.substr(0, kept.rfind('/')));
  kept.clear();
}

void KeepExtensionRegistry(const std::string& profile_dir) {
  const std::string registry = profile_dir + "/user/extensions";
  struct stat st;
  if (!KeptRegistry().empty() || stat((registry + "/buildid").c_str(), &st) != 0) return;
  std::string folder = MakeProfileFolder();
  if (folder.empty()) return;
  if (rename(registry.c_str(), (folder + "/extensions").c_str()) != 0) {
    RemoveTree(folder);
    return;
  }
  KeptRegistry() = folder + "/extensions";
}

void SweepLeftovers() {
  const std::string temp = TempFolder();
  for (const auto& name : FolderNames(temp)) {
    struct stat st;
    std::string path = temp + "/" + name;
    if (LeftByEndedProcess(name, kProfilePrefix) && lstat(path.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode) && st.st_uid == getuid()) {
      RemoveTree(path);
      unlink(PipeSocket("SingleOfficeIPC_" + ProfileHash(platform::PosixFileUrl(path))).c_str());
    }
  }
  for (const auto& name : FolderNames("/tmp")) {
    if (LeftByEndedProcess(name, "OSL_PIPE_" + std::to_string(getuid()) + "_mk_")) {
      unlink(("/tmp/" + name).c_str());
    }
  }
}

}  // namespace mk::automation::uno
