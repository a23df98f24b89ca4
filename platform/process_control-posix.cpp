#include "platform/process_control.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/console.h"
#include "platform/process_tree-posix.h"
#include "platform/services.h"

namespace mk::platform {
namespace {

using process_tree::ProcessLink;
using process_tree::ReadProcessLink;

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

// ---- The last moments: the main thread parked, child processes ended ----
// Once the main thread is parked it may hold any lock, the allocator's
// included: from there on only system calls, the stack and static storage.

std::atomic<bool> g_main_parked{false};

void Park(int) {
  g_main_parked.store(true);
  for (;;) ::pause();
}

// The main thread starts the office engines. Parked, it can start no more
// while we look for the ones it started; one it is starting at this moment
// is there once it has been parked.
void ParkMainThread() {
  const pid_t process = ::getpid();
  if (::gettid() == process) return;  // we are the main thread
  const int park_signal = SIGRTMAX - 1;
  struct sigaction park = {};
  park.sa_handler = Park;
  sigfillset(&park.sa_mask);
  ::sigaction(park_signal, &park, nullptr);
  if (::tgkill(process, process, park_signal) != 0) return;
  for (int waited_ms = 0; !g_main_parked.load() && waited_ms < 1000; ++waited_ms) ::usleep(1000);
}

constexpr size_t kMaxProcesses = 1 << 16;
constexpr size_t kMaxOurs = 1024;
// Used only by the one thread that ends the process.
ProcessLink g_links[kMaxProcesses];
pid_t g_ours[kMaxOurs];

/// True for a child that runs our own program: a copy of this process made
/// without exec, such as the engines' guard, which ends them and removes
/// what they leave once we are gone. It must outlive us to do that.
bool IsCopyOfUs(pid_t id) {
  struct stat ours, its;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/exe", static_cast<int>(id));
  return ::stat("/proc/self/exe", &ours) == 0 && ::stat(path, &its) == 0 &&
         ours.st_dev == its.st_dev && ours.st_ino == its.st_ino;
}

// Sends SIGKILL to every live descendant of ours but the copies of us;
// false when there is none.
bool KillLiveDescendants() {
  size_t link_count = 0;
  process_tree::ForEachProcess([&link_count](pid_t id) {
    if (link_count < kMaxProcesses && ReadProcessLink(id, &g_links[link_count])) ++link_count;
  });
  size_t our_count = 0;
  g_ours[our_count++] = ::getpid();
  bool killed = false;
  for (size_t known = 0; known < our_count; ++known) {
    for (size_t i = 0; i < link_count && our_count < kMaxOurs; ++i) {
      if (g_links[i].parent != g_ours[known]) continue;
      if (known == 0 && IsCopyOfUs(g_links[i].id)) continue;
      g_ours[our_count++] = g_links[i].id;
      if (g_links[i].live) killed |= ::kill(g_links[i].id, SIGKILL) == 0;
    }
  }
  return killed;
}

// The office engines we started must not outlive us, and one may just be
// starting when a watchdog or an interrupt ends the run: it is found here
// whatever its name by then. Killed processes of ours stay as zombies, which
// are left out; orphans of a killed launcher come back to us as our
// descendants when the process is their subreaper, and go the next round.
void EndChildProcesses() {
  ParkMainThread();
  for (int round = 0; round < 100 && KillLiveDescendants(); ++round) ::usleep(1000);
}

// What was written reaches standard output; what other threads write from now
// on goes nowhere. The main thread may be woken by the engine we stop on the
// way out (its call fails at once) and would report that failure after our
// last message.
void FinishOutput() {
  console().FlushQuietly();
  int null_device = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_device < 0) return;
  ::dup2(null_device, STDOUT_FILENO);
  ::close(null_device);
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
  FinishOutput();
  EndChildProcesses();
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
  FinishOutput();
  EndChildProcesses();
  ::_exit(code);
}

}  // namespace mk::platform
