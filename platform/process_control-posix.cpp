#include "platform/process_control.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/console.h"
#include "platform/services.h"

namespace mk::platform {
namespace {

struct SignalEvent {
  int signal_number;
  uint32_t event;
};

// The console events of a POSIX process. Hang-up and termination stand for
// the closing of the console and the shutdown of the system.
constexpr SignalEvent kSignalEvents[] = {
    {SIGINT, kCtrlCEvent},
    {SIGQUIT, kCtrlBreakEvent},
    {SIGHUP, kCtrlCloseEvent},
    {SIGTERM, kCtrlShutdownEvent},
};

std::atomic<bool> g_ending{false};
std::atomic<ConsoleEventHandler> g_handler{nullptr};

[[noreturn]] void WaitForTheEnd() {
  for (;;) ::pause();
}

// The first caller goes on to end the process; every later one waits for that
// end, so the process ends exactly once.
void ClaimTheEnd() {
  if (g_ending.exchange(true)) WaitForTheEnd();
}

sigset_t EventSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const SignalEvent& e : kSignalEvents) sigaddset(&set, e.signal_number);
  return set;
}

// Ends the process as the signal's default action does, as the platform would
// have ended it without our handler; what was written reaches standard output
// first.
[[noreturn]] void EndBySignal(int signal_number) {
  ClaimTheEnd();
  console().FlushQuietly();
  ::signal(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  // Only this thread takes the signal: every other one keeps it blocked.
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal_number);
  ::_exit(128 + signal_number);  // a default action that does not end us
}

[[noreturn]] void WaitForEvents(sigset_t signals) {
  for (;;) {
    int signal_number = 0;
    if (::sigwait(&signals, &signal_number) != 0) continue;
    for (const SignalEvent& e : kSignalEvents) {
      if (e.signal_number != signal_number) continue;
      const bool handled = g_handler.load()(e.event);
      if (!handled || e.event == kCtrlCloseEvent || e.event == kCtrlShutdownEvent) {
        EndBySignal(signal_number);
      }
    }
  }
}

}  // namespace

// Signals are blocked here, on the thread that installs the handler, before
// the run starts any other thread: every thread created later inherits the
// mask, so the signals reach only the thread that waits for them.
void InstallConsoleEventHandler(ConsoleEventHandler handler) {
  g_handler.store(handler);
  static std::once_flag started;
  std::call_once(started, [] {
    sigset_t signals = EventSignals();
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread(WaitForEvents, signals).detach();
  });
}

void EndProcess(int code) {
  ClaimTheEnd();
  console().FlushQuietly();
  ::_exit(code);
}

}  // namespace mk::platform
