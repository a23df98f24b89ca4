#include "platform/uno/profile.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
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

// Everything that this process's engines may leave behind sits in one folder
// of the run, or is named after it (the pipes' sockets, which the office puts
// in /tmp). A lock that the process holds on a file in the folder says that
// the run lives: the kernel drops it when the process ends, however it ends,
// and neither a PID namespace nor a reused process number can fake it.
constexpr const char kRunPrefix[] = "mk-run-";
constexpr const char kRunLock[] = "/lock";
constexpr const char kPipePrefix[] = "mk_";

/// Takes the lock of a run on fd, at once or not at all. An open-file lock:
/// it belongs to this open file, which no engine shares (the keeper closes
/// its copy at once), and no other descriptor of ours on the file drops it.
bool LockRun(int fd) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

/// This process's run folder while it holds anything: the engines' profiles
/// and the kept extension registry.
struct Run {
  std::mutex mutex;
  std::string folder;
  std::string id;  // the unique end of the folder's name
  int lock = -1;
  int folders = 0;
};

Run& TheRun() {
  static auto* run = new Run;
  return *run;
}

bool SameFile(int fd, const std::string& path) {
  struct stat by_fd, by_path;
  return fstat(fd, &by_fd) == 0 && stat(path.c_str(), &by_path) == 0 &&
         by_fd.st_dev == by_path.st_dev && by_fd.st_ino == by_path.st_ino;
}

/// Makes the run folder and takes its lock. Another run's sweep may take the
/// new folder for a leftover in the moment before it is locked; the folder
/// is then made anew.
bool OpenRun(Run& run) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string pattern = TempFolder() + "/" + kRunPrefix + "XXXXXX";
    if (!mkdtemp(pattern.data())) return false;
    const std::string lock_path = pattern + kRunLock;
    int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 && LockRun(fd) && SameFile(fd, lock_path)) {
      run.folder = pattern;
      run.id = pattern.substr(pattern.size() - 6);
      run.lock = fd;
      return true;
    }
    if (fd >= 0) close(fd);
    RemoveTree(pattern);
  }
  return false;
}

/// Removes the run folder once it holds nothing; a later engine opens a new
/// one.
void CloseRunIfEmpty(Run& run) {
  if (run.folders > 0 || run.lock < 0) return;
  unlink((run.folder + kRunLock).c_str());
  rmdir(run.folder.c_str());
  close(run.lock);
  run.lock = -1;
  run.folder.clear();
  run.id.clear();
}

/// A new folder in the run folder, its name starting with prefix; empty
/// when it cannot be made.
std::string MakeFolderInRun(const char* prefix) {
  Run& run = TheRun();
  std::lock_guard<std::mutex> lock(run.mutex);
  if (run.lock < 0 && !OpenRun(run)) return "";
  std::string pattern = run.folder + "/" + prefix + "XXXXXX";
  if (!mkdtemp(pattern.data())) {
    CloseRunIfEmpty(run);
    return "";
  }
  ++run.folders;
  return pattern;
}

void RemoveFolderInRun(const std::string& folder) {
  RemoveTree(folder);
  Run& run = TheRun();
  std::lock_guard<std::mutex> lock(run.mutex);
  --run.folders;
  CloseRunIfEmpty(run);
}

/// The unique end of a name made by mkdtemp.
std::string RunIdOf(const std::string& folder_name) {
  return folder_name.substr(folder_name.size() - 6);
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

/// Removes the folder of a run that has ended, and the sockets that its
/// engines left in /tmp.
void RemoveLeftRun(const std::string& folder) {
  for (const auto& name : FolderNames(folder)) {
    if (name.compare(0, 7, "engine-") == 0) {
      const std::string profile_url = platform::PosixFileUrl(folder + "/" + name);
      unlink(PipeSocket("SingleOfficeIPC_" + ProfileHash(profile_url)).c_str());
    }
  }
  const std::string sockets = PipeSocket(kPipePrefix);
  const std::string socket_folder = sockets.substr(0, sockets.rfind('/') + 1);
  const std::string prefix = sockets.substr(socket_folder.size());
  const std::string suffix = "_" + RunIdOf(folder);
  for (const auto& name : FolderNames(socket_folder)) {
    if (name.size() > prefix.size() + suffix.size() &&
        name.compare(0, prefix.size(), prefix) == 0 &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      unlink((socket_folder + name).c_str());
    }
  }
  RemoveTree(folder);
}

}  // namespace

std::string MakeEngineProfile() {
  std::string profile = MakeFolderInRun("engine-");
  if (profile.empty()) return "";
  if (mkdir((profile + "/user").c_str(), 0700) != 0 ||
      mkdir((profile + "/tmp").c_str(), 0700) != 0 ||
      !WriteFile(profile + "/user/registrymodifications.xcu", ProfileSettings().c_str())) {
    RemoveFolderInRun(profile);
    return "";
  }
  const std::string registry = profile + "/user/extensions";
  if (!KeptRegistry().empty() && !CopyTree(KeptRegistry(), registry)) RemoveTree(registry);
  return profile;
}

std::string EnginePipeName(const std::string& profile_dir) {
  static std::atomic<unsigned> serial{0};
  const std::string run_folder = profile_dir.substr(0, profile_dir.rfind('/'));
  return kPipePrefix + std::to_string(getpid()) + "_" + std::to_string(++serial) + "_" +
         RunIdOf(run_folder);
}

void RemoveEngineFiles(const std::string& profile_dir, const std::string& pipe_name) {
  if (!pipe_name.empty()) {
    // A killed engine leaves its pipes' sockets behind: ours, and the one
    // through which it tells later starts with its profile to use it.
    unlink(PipeSocket(pipe_name).c_str());
    unlink(
        PipeSocket("SingleOfficeIPC_" + ProfileHash(platform::PosixFileUrl(profile_dir))).c_str());
  }
  if (!profile_dir.empty()) RemoveFolderInRun(profile_dir);
}

bool HasKeptRegistry() { return !KeptRegistry().empty(); }

void DropKeptRegistry() {
  std::string& kept = KeptRegistry();
  if (kept.empty()) return;
  RemoveFolderInRun(kept.substr(0, kept.rfind('/')));
  kept.clear();
}

void KeepExtensionRegistry(const std::string& profile_dir) {
  const std::string registry = profile_dir + "/user/extensions";
  struct stat st;
  if (!KeptRegistry().empty() || stat((registry + "/buildid").c_str(), &st) != 0) return;
  std::string folder = MakeFolderInRun("registry-");
  if (folder.empty()) return;
  if (rename(registry.c_str(), (folder + "/extensions").c_str()) != 0) {
    RemoveFolderInRun(folder);
    return;
  }
  KeptRegistry() = folder + "/extensions";
}

void SweepLeftovers() {
  const std::string temp = TempFolder();
  for (const auto& name : FolderNames(temp)) {
    const std::string path = temp + "/" + name;
    struct stat st;
    if (name.compare(0, sizeof kRunPrefix - 1, kRunPrefix) != 0 ||
        name.size() != sizeof kRunPrefix - 1 + 6 || lstat(path.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
      continue;
    }
    // A folder whose lock file is gone is being removed by its run.
    int fd = open((path + kRunLock).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 ? errno == ENOENT : LockRun(fd)) RemoveLeftRun(path);
    if (fd >= 0) close(fd);
  }
}

}  // namespace mk::automation::uno
