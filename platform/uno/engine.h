// The office engine behind the UNO bridge: the engine process that the
// bridge starts, connects to over a pipe and stops.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/lang/XSingleServiceFactory.hpp>
#include <com/sun/star/script/XInvocation2.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include "platform/uno/runtime.h"

namespace mk::automation::uno {

/// One running engine process and the connection to it.
class Engine : public std::enable_shared_from_this<Engine> {
 public:
  /// Starts an engine with a private profile and connects to it within the
  /// start deadline. Null when it cannot be started, ends before it
  /// answers, or does not answer in time; a failed engine is stopped.
  static std::shared_ptr<Engine> Start();

  /// Starts engine processes until count spares wait, and returns at once:
  /// they get ready while the caller goes on. A spare is an engine like any
  /// other, with a profile of its own, that nothing has used yet.
  static void LaunchSpares(size_t count);
  /// The spare that waited longest, connected within the start deadline
  /// counted from its launch. Null when none waits or it failed (a failed
  /// one is stopped).
  static std::shared_ptr<Engine> TakeSpare();
  /// Sees the terminating engines to their end, stops the spares that wait
  /// and forgets what the run kept for the engines it might still start.
  static void EndRun();
  /// Starts the runtime (StartRuntime) so that the end of the process stops
  /// every engine, and removes what the engines of ended runs left behind.
  /// Throws what StartRuntime throws.
  static void StartRuntime();

  /// Stops the engine processes if they still run and removes the profile.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  /// False once the connection is gone or the engine process has ended.
  bool Alive();

  const css::uno::Reference<css::lang::XMultiComponentFactory>& ServiceManager() const {
    return service_manager_;
  }
  const css::uno::Reference<css::uno::XComponentContext>& Context() const { return context_; }
  /// Wraps an object of this engine in its Invocation service.
  css::uno::Reference<css::script::XInvocation2> Wrap(
      const css::uno::Reference<css::uno::XInterface>& object);

  /// After the desktop has been told to terminate: the engine is no longer
  /// alive for its clients. It is given a while to end by itself and then
  /// stopped for good, by FinishEnding or the end of the run, without
  /// keeping the caller waiting.
  void Terminating();
  /// Stops the engines that have ended since they were told to terminate,
  /// and those past their time; with wait, waits for the others until then.
  static void FinishEnding(bool wait);
  /// Kills the engine processes, waits until they are gone, drops the
  /// connection and removes the profile. Idempotent.
  void Stop();

 private:
  Engine() = default;
  /// A new engine that the end of the process stops; nothing started yet.
  /// The runtime must have been started.
  static std::shared_ptr<Engine> Create();
  bool Launch();
  bool Connect();
  bool LauncherEnded();
  /// True once the terminating engine is stopped.
  bool FinishTermination(bool wait);
  void DropConnection();

  std::chrono::steady_clock::time_point launched_at_;
  std::string pipe_name_;
  std::string profile_dir_;
  pid_t group_ = 0;  // the launcher's pid, which leads the group
  bool launcher_reaped_ = false;
  std::chrono::steady_clock::time_point terminate_deadline_;
  std::shared_ptr<std::atomic<bool>> disposed_ = std::make_shared<std::atomic<bool>>(false);
  css::uno::Reference<css::bridge::XBridge> bridge_;
  css::uno::Reference<css::uno::XComponentContext> context_;
  css::uno::Reference<css::lang::XMultiComponentFactory> service_manager_;
  css::uno::Reference<css::lang::XSingleServiceFactory> invocation_;
};

}  // namespace mk::automation::uno
