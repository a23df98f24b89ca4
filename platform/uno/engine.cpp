#include "platform/uno/engine.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include <com/sun/star/awt/AsyncCallback.hpp>
#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XEventListener.hpp>
#include <cppuhelper/implbase1.hxx>

#include "platform/uno/engine_guard.h"
#include "platform/uno/engine_program.h"
#include "platform/uno/profile.h"

extern char** environ;

namespace mk::automation::uno {

using css::uno::Reference;
using css::uno::UNO_QUERY_THROW;

namespace {

using Clock = std::chrono::steady_clock;

// The engine needs well under a second to start; a busy machine may take
// far longer, but a start never waits for ever.
constexpr std::chrono::seconds kStartDeadline{60};
constexpr std::chrono::seconds kExitDeadline{10};
constexpr std::chrono::seconds kKillDeadline{5};
constexpr std::chrono::milliseconds kPollInterval{25};
constexpr std::chrono::milliseconds kPipeThreadIdleBound{200};
// A pipe that is not ours is refused, and the engine started anew with new
// names; an engine whose pipe is taken this often fails.
constexpr int kMaxRefusals = 3;
constexpr const char kEngineMark[] = "MK_ENGINE";

/// The engines that still run, so that the end of the process kills them.
/// Never destroyed: engines may go after the static objects have.
struct LiveEngines {
  std::mutex mutex;
  std::set<Engine*> engines;
};

LiveEngines& Live() {
  static LiveEngines* live = new LiveEngines;
  return *live;
}

/// Reaps what has ended in the group; true once no process of it is left.
bool GroupGone(pid_t group) {
  int status;
  while (waitpid(-group, &status, WNOHANG) > 0) {
  }
  return kill(-group, 0) != 0 && errno == ESRCH;
}

bool WaitGroupGone(pid_t group, Clock::time_point end) {
  while (!GroupGone(group)) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class DisposedFlag : public cppu::WeakImplHelper1<css::lang::XEventListener> {
 public:
  explicit DisposedFlag(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
  void SAL_CALL disposing(const css::lang::EventObject&) override { flag_->store(true); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

// The command line of a process is open to every user of the machine: it
// names neither the engine's pipe (its profile holds the accept string) nor
// its profile (the environment, which only we may read, does).
std::vector<std::string> EngineArguments(const std::string& program) {
  return {program,     "--headless", "--invisible", "--nologo",
          "--norestore", "--nodefault", "--nolockcheck"};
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

/// The locale variable that decides our character set: LC_ALL, LC_CTYPE or
/// LANG, the first that is set and not empty; null when none is.
const char* CharacterSetVariable() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = getenv(name);
    if (value != nullptr && *value != '\0') return name;
  }
  return nullptr;
}

/// The variable to set to C.UTF-8 so that the engine's characters are UTF-8
/// where ours are those of the C locale; null where they are not.
const char* Utf8Variable() {
  const char* decider = CharacterSetVariable();
  if (decider == nullptr) return "LC_CTYPE";
  const std::string_view locale = getenv(decider);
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
std::vector<std::string> EngineEnvironment(const std::string& profile_dir) {
  static std::atomic<unsigned> serial{0};
  const char* utf8_variable = Utf8Variable();
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    if (!SetsOneOf(*entry, {"URE_BOOTSTRAP", "TMPDIR", "SAL_ENABLE_FILE_LOCKING",
                            "UserInstallation", kEngineMark}) &&
        !(utf8_variable && SetsOneOf(*entry, {utf8_variable}))) {
      env.emplace_back(*entry);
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

/// The pointers of texts, ending with a null pointer.
std::vector<char*> NullTerminated(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

/// Standard streams on /dev/null and no descriptor of ours.
bool SetStreams(posix_spawn_file_actions_t* actions) {
  return posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
         posix_spawn_file_actions_addopen(actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
         posix_spawn_file_actions_adddup2(actions, 1, 2) == 0 &&
         posix_spawn_file_actions_addclosefrom_np(actions, 3) == 0;
}

/// A process group of its own (the engine must not see the console's Ctrl+C,
/// and it is killed as a whole), no signal blocked and the signals we handle
/// back at their defaults.
bool SetGroupAndSignals(posix_spawnattr_t* attributes) {
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD}) sigaddset(&defaults, s);
  return posix_spawnattr_setsigmask(attributes, &none) == 0 &&
         posix_spawnattr_setsigdefault(attributes, &defaults) == 0 &&
         posix_spawnattr_setpgroup(attributes, 0) == 0 &&
         posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                  POSIX_SPAWN_SETSIGDEF) == 0;
}

/// Starts program as the leader of a new process group; its pid, or 0 with
/// *error set when it cannot be started.
pid_t SpawnGroupLeader(std::vector<std::string> args, std::vector<std::string> env, int* error) {
  std::vector<char*> argv = NullTerminated(args), envp = NullTerminated(env);
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  *error = posix_spawn_file_actions_init(&actions);
  if (*error != 0) return 0;
  posix_spawnattr_t attributes;
  *error = posix_spawnattr_init(&attributes);
  if (*error == 0) {
    if (!SetStreams(&actions) || !SetGroupAndSignals(&attributes)) {
      *error = errno;
    } else {
      // glibc reports a program that cannot be run here, not by an exit.
      *error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    }
    if (*error != 0) pid = 0;
    posix_spawnattr_destroy(&attributes);
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

/// Why the last engine that this thread tried to start failed; see
/// Engine::LastStartFailure. Each thread starts the engines of its own
/// documents, and asks about its own failures.
thread_local std::string t_start_failure;

void RecordStartFailure(std::string text) { t_start_failure = std::move(text); }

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

/// What stands at the engine's socket: nothing yet, a socket of ours, or
/// something else, which *refusal then describes.
enum class SocketState { kNone, kOurs, kForeign };

SocketState CheckSocket(const std::string& socket, std::string* refusal) {
  struct stat st;
  if (lstat(socket.c_str(), &st) != 0) return SocketState::kNone;
  // /tmp is sticky: a socket of ours there stays ours, and what we connect
  // to by its name is the socket we looked at.
  if (S_ISSOCK(st.st_mode) && st.st_uid == geteuid()) return SocketState::kOurs;
  *refusal = "refused to connect: the engine's pipe " + socket + " is " +
             FileTypeText(st.st_mode) + " owned by " + UserText(st.st_uid) + ", not by " +
             UserText(geteuid());
  return SocketState::kForeign;
}

/// How a launcher that ended before it answered ended.
std::string EndText(int status) {
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "with exit code " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

std::shared_ptr<Engine> Engine::Create() {
  std::shared_ptr<Engine> engine(new Engine);
  std::lock_guard<std::mutex> lock(Live().mutex);
  Live().engines.insert(engine.get());
  return engine;
}

std::shared_ptr<Engine> Engine::Launch() {
  std::shared_ptr<Engine> engine = Create();
  if (!engine->LaunchProcess()) {
    engine->KillAndRemoveProfile();
    return nullptr;
  }
  return engine;
}

std::shared_ptr<Engine> Engine::Start() {
  std::shared_ptr<Engine> engine = Launch();
  if (engine && !engine->Connect()) {
    engine->KillAndRemoveProfile();
    return nullptr;
  }
  return engine;
}

void Engine::KillAll() {
  std::vector<Engine*> engines;
  {
    std::lock_guard<std::mutex> lock(Live().mutex);
    engines.assign(Live().engines.begin(), Live().engines.end());
  }
  for (Engine* engine : engines) engine->KillAndRemoveProfile();
}

Engine::~Engine() {
  KillAndRemoveProfile();
  std::lock_guard<std::mutex> lock(Live().mutex);
  Live().engines.erase(this);
}

std::string Engine::LastStartFailure() { return t_start_failure; }

namespace {

// Launches under way, and whether launching is over: a run cut short waits
// for the first to reach the guard, so that no engine starts unguarded while
// the process ends.
std::atomic<int> g_launching{0};
std::atomic<bool> g_launches_refused{false};

/// Counts a launch for as long as it is under way.
class LaunchUnderWay {
 public:
  LaunchUnderWay() { ++g_launching; }
  ~LaunchUnderWay() { --g_launching; }
  LaunchUnderWay(const LaunchUnderWay&) = delete;
  LaunchUnderWay& operator=(const LaunchUnderWay&) = delete;
};

}  // namespace

void Engine::RefuseLaunches() {
  g_launches_refused = true;
  const timespec pause = {0, 10 * 1000 * 1000};
  for (int round = 0; round < 200 && g_launching.load() > 0; ++round) nanosleep(&pause, nullptr);
}

bool Engine::LaunchProcess() {
  const LaunchUnderWay counted;
  if (g_launches_refused) {
    RecordStartFailure("the run is ending: no engine starts");
    return false;
  }
  pipe_name_ = NewPipeName();
  if (pipe_name_.empty()) {
    RecordStartFailure("cannot name the engine's pipe: the system gives no random bits: " +
                       ErrorText(errno));
    return false;
  }
  std::string error;
  profile_dir_ = MakeEngineProfile(pipe_name_, &error);
  if (profile_dir_.empty()) {
    RecordStartFailure(error);
    return false;
  }
  StartEngineGuard();
  GuardRunFolder(RunFolderOf(profile_dir_));
  launcher_reaped_ = false;
  disposed_ = std::make_shared<std::atomic<bool>>(false);
  const std::string program = EngineProgram();
  EngineAboutToStart(PipeSocket(pipe_name_));
  int spawn_error = 0;
  group_ = SpawnGroupLeader(EngineArguments(program), EngineEnvironment(profile_dir_), &spawn_error);
  if (group_ != 0) {
    GuardEngineGroup(group_);
  } else {
    RecordStartFailure("cannot start the office program " + program + ": " +
                       ErrorText(spawn_error));
  }
  launched_at_ = Clock::now();
  return group_ != 0;
}

bool Engine::LauncherEnded() {
  if (launcher_reaped_) return true;
  int status;
  pid_t result = waitpid(group_, &status, WNOHANG);
  if (result == group_) launcher_status_ = status;
  if (result == group_ || (result < 0 && errno == ECHILD)) launcher_reaped_ = true;
  return launcher_reaped_;
}

bool Engine::Connect() {
  for (int refusals = 0;;) {
    const ConnectOutcome outcome = ConnectToPipe();
    if (outcome == ConnectOutcome::kConnected) {
      RecordStartFailure("");
      return true;
    }
    if (outcome == ConnectOutcome::kFailed || ++refusals == kMaxRefusals) return false;
    KillAndRemoveProfile();
    if (!LaunchProcess()) return false;
  }
}

Engine::ConnectOutcome Engine::ConnectToPipe() {
  Reference<css::uno::XComponentContext> local = LocalContext();
  Reference<css::connection::XConnection> connection;
  auto deadline = launched_at_ + kStartDeadline;
  Reference<css::connection::XConnector> connector = css::connection::Connector::create(local);
  const std::string socket = PipeSocket(pipe_name_);
  // A spare may be taken long after its launch: it gets one try however old.
  while (!connection.is()) {
    std::string refusal;
    const SocketState state = CheckSocket(socket, &refusal);
    if (state == SocketState::kForeign) {
      RecordStartFailure(refusal);
      return ConnectOutcome::kRefused;
    }
    if (LauncherEnded()) {
      RecordStartFailure("the office program " + EngineProgram() + " ended before it answered, " +
                         EndText(launcher_status_));
      return ConnectOutcome::kFailed;
    }
    if (state == SocketState::kOurs) {
      try {
        connection = connector->connect(ToUString("pipe,name=" + pipe_name_));
        break;
      } catch (const css::connection::NoConnectException&) {
      }
    }
    if (Clock::now() >= deadline) {
      RecordStartFailure("the office program " + EngineProgram() + " did not answer within " +
                         std::to_string(kStartDeadline.count()) + " seconds");
      return ConnectOutcome::kFailed;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  try {
    bridge_ = css::bridge::BridgeFactory::create(local)->createBridge(OUString(), "urp", connection,
                                                                      nullptr);
    Reference<css::lang::XComponent> component(bridge_, UNO_QUERY_THROW);
    component->addEventListener(new DisposedFlag(disposed_));
    context_.set(bridge_->getInstance("StarOffice.ComponentContext"), UNO_QUERY_THROW);
    service_manager_.set(context_->getServiceManager(), css::uno::UNO_SET_THROW);
    invocation_.set(
        service_manager_->createInstanceWithContext("com.sun.star.script.Invocation", context_),
        UNO_QUERY_THROW);
  } catch (const css::uno::Exception& error) {
    RecordStartFailure(std::string("the office engine answered, but its connection failed: ") +
                       error.Message.toUtf8().getStr());
    return ConnectOutcome::kFailed;
  }
  HoldMainThread();
  return ConnectOutcome::kConnected;
}

void Engine::HoldMainThread() {
  rtl::Reference<MainThreadHold> hold = new MainThreadHold;
  try {
    css::awt::AsyncCallback::create(context_)->addCallback(hold.get(), css::uno::Any());
    main_thread_ = hold;
  } catch (const css::uno::Exception&) {
    // Calls then run on the pipe's threads, as the engine offers them.
  }
}

bool Engine::OnMainThread(const std::function<void()>& task) {
  if (!main_thread_.is()) {
    task();
    return true;
  }
  return main_thread_->Run(task, [this] { return !Alive(); });
}

void Engine::ReleaseMainThread() {
  if (main_thread_.is()) {
    main_thread_->Release();
    main_thread_->AwaitPipeThreadIdle(kPipeThreadIdleBound);
  }
  ForgetAtExit(main_thread_);
  main_thread_.clear();
}

bool Engine::Alive() { return group_ != 0 && !disposed_->load() && !LauncherEnded(); }

Reference<css::script::XInvocation2> Engine::Wrap(const Reference<css::uno::XInterface>& object) {
  css::uno::Any argument(object);
  // The Invocation service is still offered through this deprecated factory.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return Reference<css::script::XInvocation2>(
      invocation_->createInstanceWithArguments(css::uno::Sequence<css::uno::Any>(&argument, 1)),
      UNO_QUERY_THROW);
#pragma GCC diagnostic pop
}

void Engine::DisconnectAfterTerminate() {
  exit_deadline_ = Clock::now() + kExitDeadline;
  // Our end of the connection goes now, while the process can wait for its
  // threads: the engine ends it anyway, and may do so as the process ends.
  DropConnection();
}

bool Engine::StopWhenExitedOrOverdue(bool wait) {
  bool gone = group_ == 0 || (wait ? WaitGroupGone(group_, exit_deadline_) : GroupGone(group_));
  if (gone && group_ != 0) KeepExtensionRegistry(profile_dir_);
  if (!gone && Clock::now() < exit_deadline_) return false;
  KillAndRemoveProfile();
  return true;
}

void Engine::KillAndRemoveProfile() {
  if (group_ != 0) {
    bool gone = GroupGone(group_);
    if (!gone) {
      kill(-group_, SIGKILL);
      gone = WaitGroupGone(group_, Clock::now() + kKillDeadline);
    }
    // A group that is still there stays in the guard's care.
    if (gone) ForgetEngineGroup(group_);
    group_ = 0;
  }
  DropConnection();
  RemoveEngineProfile(profile_dir_);
  pipe_name_.clear();
  profile_dir_.clear();
}

void Engine::DropConnection() {
  // Disposing the bridge joins its threads, also at the end of the process;
  // a thread of it left running would outlive the runtime. One of them
  // holds the engine's main thread until it is released.
  ReleaseMainThread();
  if (bridge_.is()) {
    try {
      Reference<css::lang::XComponent>(bridge_, UNO_QUERY_THROW)->dispose();
    } catch (const css::uno::Exception&) {
    }
  }
  ForgetAtExit(invocation_);
  ForgetAtExit(service_manager_);
  ForgetAtExit(context_);
  ForgetAtExit(bridge_);
  invocation_.clear();
  service_manager_.clear();
  context_.clear();
  bridge_.clear();
  disposed_->store(true);
}

}  // namespace mk::automation::uno
