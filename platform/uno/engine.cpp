#include "platform/uno/engine.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

#include "platform/file_url.h"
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

std::vector<std::string> EngineArguments(const std::string& program, const std::string& pipe_name,
                                         const std::string& profile_dir) {
  return {program,
          "--headless",
          "--invisible",
          "--nologo",
          "--norestore",
          "--nodefault",
          "--nolockcheck",
          "--accept=pipe,name=" + pipe_name + ";urp;",
          "-env:UserInstallation=" + platform::PosixFileUrl(profile_dir)};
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

/// Our environment with file locking off, and the engine's temporary files
/// in its profile, so that they go with it also when it is killed.
///
/// The engine turns the file URLs we give it (a name's bytes, which it reads
/// as UTF-8) into names in its locale's character set. In the C locale, which
/// services, cron and containers run in, that set is not UTF-8, and a name
/// with a byte above 127 would mean a file that is not there; such an engine
/// gets the UTF-8 form of the C locale for its characters.
std::vector<std::string> EngineEnvironment(const std::string& profile_dir) {
  const char* utf8_variable = Utf8Variable();
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    if (!SetsOneOf(*entry, {"URE_BOOTSTRAP", "TMPDIR", "SAL_ENABLE_FILE_LOCKING"}) &&
        !(utf8_variable && SetsOneOf(*entry, {utf8_variable}))) {
      env.emplace_back(*entry);
    }
  }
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

/// Starts program as the leader of a new process group; its pid, or 0 when
/// it cannot be started.
pid_t SpawnGroupLeader(std::vector<std::string> args, std::vector<std::string> env) {
  std::vector<char*> argv = NullTerminated(args), envp = NullTerminated(env);
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return 0;
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) == 0) {
    if (!SetStreams(&actions) || !SetGroupAndSignals(&attributes) ||
        posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) {
      pid = 0;
    }
    posix_spawnattr_destroy(&attributes);
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// ---- The guard: a copy of this process that outlives it by moments ----
// It is made by _Fork, without exec, while other threads may hold any lock:
// from there on only system calls, the stack and static storage.

constexpr int kOrdersFd = 3;
constexpr size_t kMaxGuarded = 4096;
pid_t g_guarded[kMaxGuarded];  // the guard's own copy only

/// Reads the engines' process groups as they come and go, until the last
/// write end of the orders closes: this process has ended, whatever ended
/// it (SIGKILL included). Then kills what is left of them.
[[noreturn]] void RunGuard(int orders) {
  setpgid(0, 0);  // out of the console's reach
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, nullptr);
  int null_device = open("/dev/null", O_RDWR);
  for (int fd : {0, 1, 2}) dup2(null_device, fd);
  dup2(orders, kOrdersFd);
  close_range(kOrdersFd + 1, ~0U, 0);
  size_t count = 0;
  for (;;) {
    int32_t order = 0;
    ssize_t n = read(kOrdersFd, &order, sizeof order);
    if (n < 0 && errno == EINTR) continue;
    if (n != sizeof order) break;
    if (order > 0 && count < kMaxGuarded) g_guarded[count++] = order;
    for (size_t i = 0; order < 0 && i < count; ++i) {
      if (g_guarded[i] == -order) g_guarded[i] = g_guarded[--count];
    }
  }
  for (size_t i = 0; i < count; ++i) kill(-g_guarded[i], SIGKILL);
  _exit(0);
}

/// The write end of the guard's orders; starts the guard at the first call,
/// -1 when it could not be started.
int GuardOrders() {
  static const int orders = [] {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return -1;
    pid_t guard = _Fork();
    if (guard == 0) RunGuard(ends[0]);
    close(ends[0]);
    if (guard < 0) {
      close(ends[1]);
      return -1;
    }
    return ends[1];
  }();
  return orders;
}

/// Tells the guard that an engine's group has come (or gone, with a negative
/// number). Orders are written whole: a pipe never splits a write of this
/// size, so writers need no lock.
void GuardOrder(int32_t order) {
  const int orders = GuardOrders();
  if (orders >= 0) {
    ssize_t written = write(orders, &order, sizeof order);
    (void)written;  // a guard that is gone guards nothing
  }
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

bool Engine::LaunchProcess() {
  profile_dir_ = MakeEngineProfile();
  if (profile_dir_.empty()) return false;
  pipe_name_ = EnginePipeName(profile_dir_);
  // The guard is started before the first engine, so that the moment in
  // which an engine runs unguarded is that of one write, not of a fork.
  GuardOrders();
  group_ = SpawnGroupLeader(EngineArguments(EngineProgram(), pipe_name_, profile_dir_),
                            EngineEnvironment(profile_dir_));
  if (group_ != 0) GuardOrder(group_);
  launched_at_ = Clock::now();
  return group_ != 0;
}

bool Engine::LauncherEnded() {
  if (launcher_reaped_) return true;
  int status;
  pid_t result = waitpid(group_, &status, WNOHANG);
  if (result == group_ || (result < 0 && errno == ECHILD)) launcher_reaped_ = true;
  return launcher_reaped_;
}

bool Engine::Connect() {
  Reference<css::uno::XComponentContext> local = LocalContext();
  Reference<css::connection::XConnection> connection;
  auto deadline = launched_at_ + kStartDeadline;
  Reference<css::connection::XConnector> connector = css::connection::Connector::create(local);
  // A spare may be taken long after its launch: it gets one try however old.
  while (!connection.is()) {
    if (LauncherEnded()) return false;
    try {
      connection = connector->connect(ToUString("pipe,name=" + pipe_name_));
    } catch (const css::connection::NoConnectException&) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(kPollInterval);
    }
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
  } catch (const css::uno::Exception&) {
    return false;
  }
  HoldMainThread();
  return true;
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
    if (gone) GuardOrder(-group_);
    group_ = 0;
  }
  DropConnection();
  RemoveEngineFiles(profile_dir_, pipe_name_);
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
