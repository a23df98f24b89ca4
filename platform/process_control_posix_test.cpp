// Console events from real signals, and the end of the process, each in a
// process of its own.
#include "platform/process_control.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/services.h"
#include "testing/child_roles.h"

namespace mk {
namespace {

using testing::ChildRole;

std::atomic<int> g_events_seen{0};
std::atomic<bool> g_handled{true};

// The handler of the roles: tells on standard error which event came.
bool RecordEvent(uint32_t event) {
  const std::string line = "event " + std::to_string(event) + "\n";
  ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
  g_events_seen.fetch_add(1);
  return g_handled.load();
}

bool RaiseAndAwaitHandler(int signal_number) {
  const int before = g_events_seen.load();
  ::kill(::getpid(), signal_number);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (g_events_seen.load() == before) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool EventSignalsBlockedInNewThread() {
  bool blocked = false;
  std::thread([&blocked] {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    blocked = sigismember(&mask, SIGINT) && sigismember(&mask, SIGQUIT) &&
              sigismember(&mask, SIGHUP) && sigismember(&mask, SIGTERM);
  }).join();
  return blocked;
}

const ChildRole kInterruptAndQuit("interrupt_and_quit", [] {
  platform::InstallConsoleEventHandler(&RecordEvent);
  if (!EventSignalsBlockedInNewThread()) return 3;
  if (!RaiseAndAwaitHandler(SIGQUIT) || !RaiseAndAwaitHandler(SIGINT)) return 4;
  platform::console().Write("still running\r\n");
  platform::EndProcess(42);
});

TEST(ConsoleEventsPosixTest, HandledEventsLeaveTheRunGoingOn) {
  testing::ChildResult result = kInterruptAndQuit.Run();
  EXPECT_EQ(result.exit_code, 42);
  EXPECT_EQ(result.err, "event 1\nevent 0\n");
  EXPECT_EQ(result.out, "still running\r\n");
}

// The process has written a text that still waits in the console's buffer
// (standard output is a pipe), when the signal comes.
template <int kSignal, bool kHandled>
int AwaitSignal() {
  platform::console().Write("pending text");
  g_handled = kHandled;
  platform::InstallConsoleEventHandler(&RecordEvent);
  ::kill(::getpid(), kSignal);
  for (;;) ::pause();
}

const ChildRole kHangUp("hang_up", &AwaitSignal<SIGHUP, true>);
const ChildRole kTerminate("terminate", &AwaitSignal<SIGTERM, true>);
const ChildRole kRefusedInterrupt("refused_interrupt", &AwaitSignal<SIGINT, false>);

TEST(ConsoleEventsPosixTest, CloseShutdownAndRefusedEventsEndTheProcessByTheirSignal) {
  const struct {
    const ChildRole* role;
    int signal_number;
    const char* handler_saw;
  } kCases[] = {
      {&kHangUp, SIGHUP, "event 2\n"},
      {&kTerminate, SIGTERM, "event 6\n"},
      {&kRefusedInterrupt, SIGINT, "event 0\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.handler_saw);
    testing::ChildResult result = c.role->Run();
    EXPECT_EQ(result.term_signal, c.signal_number);
    EXPECT_EQ(result.err, c.handler_saw);
    EXPECT_EQ(result.out, "pending text") << "written before the end";
  }
}

// Several threads end the process at once, standard output a file.
const ChildRole kEndTogether("end_together", [] {
  int file = ::open(getenv("MK_TEST_STDOUT"), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file < 0 || ::dup2(file, STDOUT_FILENO) < 0) return 3;
  platform::console().Write("written once\r\n");
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int code = 1; code <= 8; ++code) {
    threads.emplace_back([&go, code] {
      while (!go.load()) {
      }
      platform::EndProcess(code);
    });
  }
  go = true;
  for (std::thread& t : threads) t.join();
  return 99;
});

TEST(EndProcessPosixTest, ProcessEndsOnceWithOneCallersCodeAfterOutputReachedTheFile) {
  testing::TempDir temp;
  const std::string out_file = temp / "stdout";
  testing::ChildOptions options;
  options.env = {{"MK_TEST_STDOUT", out_file}};
  testing::ChildResult result = kEndTogether.Run(options);
  EXPECT_GE(result.exit_code, 1);
  EXPECT_LE(result.exit_code, 8);
  EXPECT_EQ(testing::ReadFileBytes(out_file), "written once\r\n");
}

}  // namespace
}  // namespace mk
