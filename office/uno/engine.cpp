#include "office/uno/engine.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <com/sun/star/awt/AsyncCallback.hpp>
#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XEventListener.hpp>
#include <cppuhelper/implbase1.hxx>

#include "platform/control_group-posix.h"
#include "platform/document_failures.h"
#include "office/uno/engine_guard.h"
#include "office/uno/engine_program.h"
#include "office/uno/profile.h"
#include "office/uno/run_folder.h"
#include "platform/system-posix.h"

namespace mk::automation::uno {

using css::uno::Reference;
using css::uno::UNO_QUERY_THROW;

namespace {

using Clock = std::chrono::steady_clock;

// The engine needs well under a second to start; a busy machine may take
// far longer, but a start never waits for ever.
constexpr std::chrono::seconds kStartDeadline{60};
constexpr std::chrono::seconds kExitDeadline{10};
constexpr std::chrono::milliseconds kPollInterval{25};
constexpr std::chrono::milliseconds kPipeThreadIdleBound{200};
// A pipe that is not ours is refused, and the engine started anew with new
// names; an engine whose pipes are taken this often fails.
constexpr int kMaxRefusals = 3;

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

class DisposedFlag : public cppu::WeakImplHelper1<css::lang::XEventListener> {
 public:
  explicit DisposedFlag(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
  void SAL_CALL disposing(const css::lang::EventObject&) override { flag_->store(true); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

/// Why the last engine that this thread tried to start failed; see
/// Engine::LastStartFailure. Each thread starts the engines of its own
/// documents, and asks about its own failures.
thread_local std::string t_start_failure;
/// The last failure was the system's kill of the engine for lack of memory.
thread_local bool t_start_killed_for_memory = false;

void RecordStartFailure(std::string text, bool killed_for_memory = false) {
  t_start_failure = std::move(text);
  t_start_killed_for_memory = killed_for_memory;
}

// Long enough for a launcher to end after its engine; it takes milliseconds.
constexpr std::chrono::milliseconds kLauncherEndWait{1000};

/// An office that could not write its profile ends or stalls without a
/// word: "; the office engine cannot write its files in FOLDER: ..." when
/// that is the case.
std::string NoRoomText() {
  const std::string no_room = TempFolderWriteFailure();
  return no_room.empty()
             ? ""
             : std::string("; the office engine ") + platform::kCannotWriteFilesIn + no_room;
}

}  // namespace

std::shared_ptr<Engine> Engine::Create() {
  std::shared_ptr<Engine> engine(new Engine);
  std::lock_guard<std::mutex> lock(Live().mutex);
  Live().engines.insert(engine.get());
  return engine;
}

std::shared_ptr<Engine> Engine::Launch(std::optional<std::vector<std::string>> overlay) {
  std::shared_ptr<Engine> engine = Create();
  engine->overlay_ = std::move(overlay);
  if (!engine->LaunchProcess()) {
    engine->KillAndRemoveProfile();
    return nullptr;
  }
  return engine;
}

std::shared_ptr<Engine> Engine::Start(std::optional<std::vector<std::string>> overlay) {
  std::shared_ptr<Engine> engine = Launch(std::move(overlay));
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

bool Engine::LastStartKilledForMemory() { return t_start_killed_for_memory; }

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

/// Runs the office program on profile_dir through its first start
/// (--terminate_after_init: it ends once it has started, without the
/// restart that a first start asks for); true when it ended by itself within
/// the start deadline. Guarded as every engine is.
bool RunFirstStart(const std::string& profile_dir) {
  GuardRunFolder(RunFolderOf(profile_dir));
  EngineProcess process;
  std::string error;
  if (!process.Start(EngineProgram(), {"--terminate_after_init"}, profile_dir, std::nullopt,
                     &error)) {
    return false;
  }
  GuardEngineGroup(process.Group());
  const auto deadline = Clock::now() + kStartDeadline;
  bool ended = false;
  while (!(ended = process.ReapGroup()) && !g_launches_refused && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (process.Kill()) ForgetEngineGroup(process.Group());
  return ended;
}

/// The state of an engine's two pipes in /tmp: refused when either holds
/// something that is not ours (*refusal says what), else the state of the
/// one we connect to.
SocketState CheckPipes(const std::string& single_instance, const std::string& accept,
                       std::string* refusal) {
  if (CheckSocket(single_instance, refusal) == SocketState::kForeign) return SocketState::kForeign;
  return CheckSocket(accept, refusal);
}

}  // namespace

void Engine::RefuseLaunches() {
  g_launches_refused = true;
  const timespec pause = {0, 10 * 1000 * 1000};
  for (int round = 0; round < 200 && g_launching.load() > 0; ++round) nanosleep(&pause, nullptr);
}

bool Engine::LaunchProcess() {
  const LaunchUnderWay counted;
  if (!g_launches_refused) {
    StartEngineGuard();
    PrepareFirstStartRegistry(RunFirstStart);
  }
  // Also after the first start, which this launch may have waited for while
  // the run was cut short.
  if (g_launches_refused) {
    RecordStartFailure("the run is ending: no engine starts");
    return false;
  }
  pipe_name_ = NewPipeName();
  if (pipe_name_.empty()) {
    RecordStartFailure("cannot name the engine's pipe: the system gives no random bits: " +
                       platform::ErrorText(errno));
    return false;
  }
  std::string error;
  profile_dir_ = MakeEngineProfile(pipe_name_, &error);
  if (profile_dir_.empty()) {
    RecordStartFailure(error);
    return false;
  }
  GuardRunFolder(RunFolderOf(profile_dir_));
  sockets_ = {PipeSocket(pipe_name_), SingleInstanceSocket(profile_dir_)};
  disposed_ = std::make_shared<std::atomic<bool>>(false);
  EngineAboutToStart(PipeSocket(pipe_name_), SingleInstanceSocket(profile_dir_));
  memory_kills_at_launch_ = platform::control_group::ReadMemoryKills("/");
  const bool started = process_.Start(EngineProgram(), {}, profile_dir_, overlay_, &error);
  if (started) {
    GuardEngineGroup(process_.Group());
  } else {
    RecordStartFailure(error);
  }
  launched_at_ = Clock::now();
  return started;
}

bool Engine::Connect() {
  for (int refusals = 0;;) {
    Reference<css::connection::XConnection> connection;
    const Wait wait = AwaitOwnSocket(&connection);
    if (wait == Wait::kAnswered) {
      if (!OpenBridge(connection)) return false;
      RecordStartFailure("");
      return true;
    }
    if (wait == Wait::kFailed || ++refusals == kMaxRefusals) return false;
    KillAndRemoveProfile();
    if (!LaunchProcess()) return false;
  }
}

Engine::Wait Engine::AwaitOwnSocket(Reference<css::connection::XConnection>* connection) {
  Reference<css::connection::XConnector> connector =
      css::connection::Connector::create(LocalContext());
  const auto deadline = launched_at_ + kStartDeadline;
  const std::string accept = PipeSocket(pipe_name_);
  const std::string single_instance = SingleInstanceSocket(profile_dir_);
  // A spare may be taken long after its launch: it gets one try however old.
  for (;;) {
    std::string refusal;
    const SocketState state = CheckPipes(single_instance, accept, &refusal);
    if (state == SocketState::kForeign) {
      RecordStartFailure(refusal);
      return Wait::kRefused;
    }
    if (process_.LauncherEnded()) {
      if (KilledForMemorySince(memory_kills_at_launch_)) {
        RecordStartFailure("the system killed the office program " + EngineProgram() +
                               " for lack of memory before it answered",
                           true);
      } else {
        RecordStartFailure("the office program " + EngineProgram() +
                           " ended before it answered, " + process_.LauncherEnd() + NoRoomText());
      }
      return Wait::kFailed;
    }
    if (state == SocketState::kOurs) {
      try {
        *connection = connector->connect(ToUString("pipe,name=" + pipe_name_));
        return Wait::kAnswered;
      } catch (const css::connection::NoConnectException&) {
      }
    }
    if (Clock::now() >= deadline) {
      RecordStartFailure("the office program " + EngineProgram() + " did not answer within " +
                         std::to_string(kStartDeadline.count()) + " seconds" + NoRoomText());
      return Wait::kFailed;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool Engine::OpenBridge(const Reference<css::connection::XConnection>& connection) {
  try {
    bridge_ = css::bridge::BridgeFactory::create(LocalContext())
                  ->createBridge(OUString(), "urp", connection, nullptr);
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

bool Engine::Alive() const {
  return process_.Group() != 0 && !disposed_->load() && !process_.LauncherEnded();
}

bool Engine::KilledForMemorySince(int64_t memory_kills) const {
  // The kernel counts its kill before the engine is gone, and the engine is
  // gone before its calls fail; its launcher ends moments later.
  return memory_kills >= 0 && platform::control_group::ReadMemoryKills("/") > memory_kills &&
         process_.LauncherKilled(Clock::now() + kLauncherEndWait);
}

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

bool Engine::StopIfExitedOrOverdue() {
  if (!process_.ReapGroup() && Clock::now() < exit_deadline_) return false;
  KillAndRemoveProfile();
  return true;
}

void Engine::KillAndRemoveProfile() {
  if (process_.Group() != 0) {
    const pid_t group = process_.Group();
    // A group that is still there stays in the guard's care.
    if (process_.Kill()) ForgetEngineGroup(group);
    process_.Forget();
  }
  DropConnection();
  struct stat st;
  if (!profile_dir_.empty() && lstat(profile_dir_.c_str(), &st) != 0 && errno == ENOENT) {
    // The folder went under the engine (a cleaner of the temporary folder),
    // and the list of its sockets with it: they are known here.
    for (const std::string& socket : sockets_) {
      if (lstat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == geteuid()) {
        unlink(socket.c_str());
      }
    }
  }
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
