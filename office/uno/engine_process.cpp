#include "office/uno/engine_process.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <thread>

#include "office/uno/profile.h"
#include "platform/system-posix.h"

extern char** environ;

namespace mk::automation::uno {

namespace {

constexpr std::chrono::seconds kKillDeadline{5};
constexpr const char kEngineMark[] = "MK_ENGINE";

// The command line of a process is open to every user of the machine: it
// names neither the engine's pipe (its profile holds the accept string) nor
// its profile (the environment, which only we may read, does).
std::vector<std::string> EngineArguments(const std::string& program,
                                         const std::vector<std::string>& extra_args) {
  std::vector<std::string> args = {program,       "--headless",  "--invisible",  "--nologo",
                                   "--norestore", "--nodefault", "--nolockcheck"};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  return args;
}

/// True when entry, of the form NAME=value, sets one of names.
bool SetsOneOf(std::string_view entry, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
        entry[name.size()] == '=') {
      return true;
    }
  }
  return false;
}

/// The value that env gives name; null when it gives none.
const char* ValueIn(const std::vector<std::string>& env, std::string_view name) {
  for (const std::string& entry : env) {
    if (SetsOneOf(entry, {name})) return entry.c_str() + name.size() + 1;
  }
  return nullptr;
}

/// The locale variable of env that decides the character set: LC_ALL,
/// LC_CTYPE or LANG, the first that is set and not empty; null when none is.
const char* CharacterSetVariable(const std::vector<std::string>& env) {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = ValueIn(env, name);
    if (value != nullptr && *value != '\0') return name;
  }
  return nullptr;
}

/// The variable to set to C.UTF-8 so that the engine's characters are UTF-8
/// where env's are those of the C locale; null where they are not.
const char* Utf8Variable(const std::vector<std::string>& env) {
  const char* decider = CharacterSetVariable(env);
  if (decider == nullptr) return "LC_CTYPE";
  const std::string_view locale = ValueIn(env, decider);
  if (locale != "C" && locale != "POSIX") return nullptr;
  return std::string_view(decider) == "LANG" ? "LC_CTYPE" : decider;
}

/// Our environment with the engine's profile, file locking off, and the
/// engine's temporary files in its profile, so that they go with it also
/// when it is killed. kEngineMark names this process and the engine's
/// serial number, for those who may read the environment: its user.
///
/// The engine turns the file URLs we give it (a name's bytes, which it reads
/// as UTF-8) into names in its locale's character set. In the C locale, which
/// services, cron and containers run in, that set is not UTF-8, and a name
/// with a byte above 127 would mean a file that is not there; such an engine
/// gets the UTF-8 form of the C locale for its characters.
///
/// An overlay, when given, stands for every locale and time-zone variable of
/// ours: the engine runs in the locale of whoever it serves.
std::vector<std::string> EngineEnvironment(const std::string& profile_dir,
                                           const std::optional<std::vector<std::string>>& overlay) {
  static std::atomic<unsigned> serial{0};
  std::vector<std::string> base;
  for (char** entry = environ; *entry; ++entry) {
    if (overlay && IsPdfVariable(*entry)) continue;
    base.emplace_back(*entry);
  }
  // Only what names a locale or a time zone: an overlay comes from a call,
  // and nothing else of a call's changes how the engine runs.
  if (overlay) {
    std::copy_if(overlay->begin(), overlay->end(), std::back_inserter(base),
                 [](const std::string& entry) { return IsPdfVariable(entry); });
  }
  const char* utf8_variable = Utf8Variable(base);
  std::vector<std::string> env;
  for (const std::string& entry : base) {
    if (!SetsOneOf(entry, {"URE_BOOTSTRAP", "TMPDIR", "SAL_ENABLE_FILE_LOCKING",
                           "UserInstallation", kEngineMark}) &&
        !(utf8_variable && SetsOneOf(entry, {utf8_variable}))) {
      env.push_back(entry);
    }
  }
  env.emplace_back("UserInstallation=" + ProfileUrl(profile_dir));
  env.emplace_back(std::string(kEngineMark) + "=" + std::to_string(getpid()) + "_" +
                   std::to_string(++serial));
  env.emplace_back("SAL_ENABLE_FILE_LOCKING=0");
  env.emplace_back("TMPDIR=" + profile_dir + "/tmp");
  if (utf8_variable) env.emplace_back(std::string(utf8_variable) + "=C.UTF-8");
  return env;
}

/// A user as a person reads it: name and number.
std::string UserText(uid_t uid) {
  char buffer[4096];
  passwd entry, *found = nullptr;
  const std::string number = "uid " + std::to_string(uid);
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) {
    return number;
  }
  return std::string(found->pw_name) + " (" + number + ")";
}

std::string FileTypeText(mode_t mode) {
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISREG(mode)) return "a regular file";
  return "a special file";
}

}  // namespace

bool IsPdfVariable(std::string_view entry) {
  if (entry.find('=') == std::string_view::npos) return false;
  return entry.rfind("LANG=", 0) == 0 || entry.rfind("LANGUAGE=", 0) == 0 ||
         entry.rfind("LC_", 0) == 0 || entry.rfind("TZ=", 0) == 0;
}

bool EngineProcess::Start(const std::string& program, const std::vector<std::string>& extra_args,
                          const std::string& profile_dir,
                          const std::optional<std::vector<std::string>>& overlay,
                          std::string* error) {
  int spawn_error = 0;
  group_ = platform::SpawnDetached(EngineArguments(program, extra_args),
                         EngineEnvironment(profile_dir, overlay),
                         platform::Detach::kGroup, &spawn_error);
  launcher_reaped_ = false;
  launcher_status_ = 0;
  if (group_ == 0) {
    *error = "cannot start the office program " + program + ": " + platform::ErrorText(spawn_error);
  }
  return group_ != 0;
}

bool EngineProcess::LauncherEnded() const {
  if (group_ == 0 || launcher_reaped_) return true;
  siginfo_t info = {};
  if (waitid(P_PID, static_cast<id_t>(group_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return errno == ECHILD;
  }
  return info.si_pid == group_;
}

bool EngineProcess::LauncherEndOf(bool* signaled, int* number) const {
  if (launcher_reaped_) {
    *signaled = WIFSIGNALED(launcher_status_);
    *number = *signaled ? WTERMSIG(launcher_status_) : WEXITSTATUS(launcher_status_);
    return true;
  }
  siginfo_t info = {};
  if (group_ == 0 ||
      waitid(P_PID, static_cast<id_t>(group_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
      info.si_pid != group_) {
    return false;
  }
  *signaled = info.si_code != CLD_EXITED;
  *number = info.si_status;
  return true;
}

std::string EngineProcess::LauncherEnd() const {
  bool signaled = false;
  int number = 0;
  LauncherEndOf(&signaled, &number);
  if (signaled) return "killed by signal " + std::to_string(number);
  return "with exit code " + std::to_string(number);
}

bool EngineProcess::LauncherKilled(Clock::time_point end) const {
  bool signaled = false;
  int number = 0;
  while (!LauncherEndOf(&signaled, &number)) {
    if (group_ == 0 || Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The launcher outlives the engine it runs and passes its end on as a
  // shell does: exit code 128 + 9 after a SIGKILL.
  return signaled ? number == SIGKILL : number == 128 + SIGKILL;
}

void EngineProcess::NoteReaped(pid_t pid, int status) {
  if (pid != group_) return;
  launcher_reaped_ = true;
  launcher_status_ = status;
}

bool EngineProcess::ReapGroup() {
  if (group_ == 0) return true;
  int status;
  for (pid_t pid; (pid = waitpid(-group_, &status, WNOHANG)) > 0;) NoteReaped(pid, status);
  return kill(-group_, 0) != 0 && errno == ESRCH;
}

bool EngineProcess::AwaitGroupGone(Clock::time_point end) {
  while (!ReapGroup()) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool EngineProcess::Kill() {
  if (ReapGroup()) return true;
  kill(-group_, SIGKILL);
  return AwaitGroupGone(Clock::now() + kKillDeadline);
}

void EngineProcess::Forget() {
  group_ = 0;
  launcher_reaped_ = false;
  launcher_status_ = 0;
}

SocketState CheckSocket(const std::string& socket, std::string* refusal) {
  struct stat st;
  if (lstat(socket.c_str(), &st) != 0) return SocketState::kNone;
  // /tmp is sticky: a socket of ours there stays ours, and what we connect
  // to by its name is the socket we looked at.
  if (S_ISSOCK(st.st_mode) && st.st_uid == geteuid()) return SocketState::kOurs;
  *refusal = "refused to connect: the engine's pipe " + socket + " is " + FileTypeText(st.st_mode) +
             " owned by " + UserText(st.st_uid) + ", not by " + UserText(geteuid());
  return SocketState::kForeign;
}

}  // namespace mk::automation::uno
