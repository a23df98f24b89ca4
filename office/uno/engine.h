// One office engine behind the UNO bridge, the connection side: launching it
// on a private profile (its process: engine_process.h), waiting for its pipe
// and opening the bridge over it, the calls on its main thread, and stopping
// it. Which engines run, and when, is the engine pool's business
// (engine_pool.h).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/connection/XConnection.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/lang/XSingleServiceFactory.hpp>
#include <com/sun/star/script/XInvocation2.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <rtl/ref.hxx>

#include "office/uno/engine_process.h"
#include "office/uno/main_thread_hold.h"
#include "office/uno/runtime.h"

namespace mk::automation::uno {

/// One running engine process and the connection to it. The runtime must
/// have been started (StartRuntime).
class Engine {
 public:
  /// Launches an engine process with a private profile and returns at once,
  /// before the engine answers. Null when it cannot be launched. The engine's
  /// processes end within moments of this process's end, whatever ends it.
  /// With an overlay, the engine runs with its entries in place of this
  /// process's locale and time zone (EngineProcess::Start).
  static std::shared_ptr<Engine> Launch(std::optional<std::vector<std::string>> overlay = {});
  /// Launches an engine and connects to it (Connect). Null when either
  /// fails; a failed engine is killed.
  static std::shared_ptr<Engine> Start(std::optional<std::vector<std::string>> overlay = {});
  /// Kills every engine process of this process that still runs; for the
  /// end of the process.
  static void KillAll();
  /// From now on no engine is launched; returns once every launch already
  /// under way has put its engine in the guard's care (two seconds at
  /// most), so that none outlives this process. Takes no lock; for a run
  /// that is being cut short.
  static void RefuseLaunches();
  /// Why the last engine that the calling thread tried to start could not
  /// be started or connected, in English, naming what the system reported;
  /// empty once an engine has connected since, or when nothing failed.
  static std::string LastStartFailure();
  /// True when the last engine that the calling thread tried to start
  /// failed because the system killed it for lack of memory.
  static bool LastStartKilledForMemory();

  /// Kills the engine processes if they still run and removes the profile.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  /// Connects to the launched engine within the start deadline counted from
  /// its launch; an engine launched long ago gets one try. Only a socket of
  /// this user is connected to: when something else stands at either of the
  /// engine's pipes (the one we connect to, or the office's single-instance
  /// pipe, which would take the engine's command line), the engine is killed
  /// at once and launched anew under new names, a few times at most. False
  /// when the engine ends before it answers, does not answer in time, or its
  /// pipes are refused too often.
  bool Connect();

  /// False once the connection is gone or the engine process has ended. A
  /// query: what has ended is reaped when the engine is stopped.
  bool Alive() const;
  /// True when the system killed the engine for lack of memory: the memory
  /// kills of this process's control group (control_group-posix.h) have
  /// risen above memory_kills, counted before, and the engine's process ended
  /// by SIGKILL. False when memory_kills is unknown (negative).
  bool KilledForMemorySince(int64_t memory_kills) const;

  const css::uno::Reference<css::lang::XMultiComponentFactory>& ServiceManager() const {
    return service_manager_;
  }
  const css::uno::Reference<css::uno::XComponentContext>& Context() const { return context_; }
  /// The engine's own folder: private to this run, removed with the engine.
  const std::string& Folder() const { return profile_dir_; }

  /// Runs task, which calls into the engine, on the engine's main thread
  /// while the connection holds it (main_thread_hold.h), else here. False
  /// when the engine went before the task could run.
  bool OnMainThread(const std::function<void()>& task);
  /// Gives the engine's main thread back to the engine, as before the
  /// desktop is told to terminate: later tasks run on other threads.
  void ReleaseMainThread();
  /// Wraps an object of this engine in its Invocation service.
  css::uno::Reference<css::script::XInvocation2> Wrap(
      const css::uno::Reference<css::uno::XInterface>& object);

  /// After the desktop has been told to terminate: drops our end of the
  /// connection, so that the engine is no longer alive for its clients, and
  /// gives the process a deadline to exit by itself.
  void DisconnectAfterTerminate();
  /// Without waiting: stops the engine (reaps it and removes its profile)
  /// once it has exited by itself, or kills it once its deadline to exit has
  /// passed. True once it is stopped.
  bool StopIfExitedOrOverdue();
  /// Kills the engine processes, waits until they are gone, drops the
  /// connection and removes the profile. Idempotent.
  void KillAndRemoveProfile();

  /// The doubt record: once something about the engine could not be
  /// accounted for (a failed call, a load without a document...), it serves
  /// no further document.
  void MarkDoubtful() { doubtful_ = true; }
  bool Doubtful() const { return doubtful_; }
  /// The documents whose use of the engine has ended; each use ends with its
  /// desktop's "terminate".
  int DocumentsServed() const { return documents_served_; }
  /// The overlay it was launched with.
  const std::optional<std::vector<std::string>>& Overlay() const { return overlay_; }
  void CountServedDocument() { ++documents_served_; }
  /// The process group of the engine's processes; 0 once they are stopped.
  pid_t ProcessGroup() const { return process_.Group(); }

 private:
  Engine() = default;
  /// A new engine that KillAll reaches; nothing started yet.
  static std::shared_ptr<Engine> Create();
  enum class Wait { kAnswered, kFailed, kRefused };
  bool LaunchProcess();
  /// Waits for the engine's pipe until a socket of ours answers there; the
  /// connection is then in *connection. Refused when something that is not
  /// ours stands at either pipe.
  Wait AwaitOwnSocket(css::uno::Reference<css::connection::XConnection>* connection);
  /// Opens the bridge over the connection and takes the engine's objects.
  bool OpenBridge(const css::uno::Reference<css::connection::XConnection>& connection);
  /// Asks the engine's main thread into the hold; without it, calls run on
  /// the pipe's threads.
  void HoldMainThread();
  void DropConnection();

  std::chrono::steady_clock::time_point launched_at_;
  std::string pipe_name_;
  std::string profile_dir_;
  EngineProcess process_;
  int64_t memory_kills_at_launch_ = -1;
  std::chrono::steady_clock::time_point exit_deadline_;
  bool doubtful_ = false;
  int documents_served_ = 0;
  std::optional<std::vector<std::string>> overlay_;
  /// Its sockets in /tmp, as its folder lists them.
  std::vector<std::string> sockets_;
  std::shared_ptr<std::atomic<bool>> disposed_ = std::make_shared<std::atomic<bool>>(false);
  css::uno::Reference<css::bridge::XBridge> bridge_;
  css::uno::Reference<css::uno::XComponentContext> context_;
  css::uno::Reference<css::lang::XMultiComponentFactory> service_manager_;
  css::uno::Reference<css::lang::XSingleServiceFactory> invocation_;
  rtl::Reference<MainThreadHold> main_thread_;
};

}  // namespace mk::automation::uno
