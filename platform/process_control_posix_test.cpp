// Console events from real signals, and the end of the process, each in a
// process of its own.
#include "platform/process_control.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/services.h"
#include "testing/child_roles.h"
#include "testing/file_bytes.h"
#include "testing/temp_dir.h"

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

/// The live processes that run the program at path.
std::vector<pid_t> Running(const std::string& path) {
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  while (dirent* entry = proc ? ::readdir(proc) : nullptr) {
    char target[4096];
    const std::string link = std::string("/proc/") + entry->d_name + "/exe";
    ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == path) {
      found.push_back(static_cast<pid_t>(std::atol(entry->d_name)));
    }
  }
  if (proc) ::closedir(proc);
  return found;
}

template <typename Condition>
bool WithinSeconds(int seconds, Condition condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

/// Starts sh -c script with the sleeper of the case as $0, off our pipes (as
/// the engine is: the test then sees us end at once).
bool StartShell(const char* script) {
  char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(script),
                  getenv("MK_TEST_SLEEPER"), nullptr};
  posix_spawn_file_actions_t streams;
  posix_spawn_file_actions_init(&streams);
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&streams, fd, "/dev/null", O_RDWR, 0);
  pid_t shell = 0;
  bool started = ::posix_spawn(&shell, "/bin/sh", &streams, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&streams);
  return started;
}

// A child and two grandchildren, as the office's launcher starts its engine.
const ChildRole kEndWithDescendants("end_with_descendants", [] {
  if (!StartShell("\"$0\" & \"$0\" & exec \"$0\"")) return 3;
  if (!WithinSeconds(10, [] { return Running(getenv("MK_TEST_SLEEPER")).size() == 3; })) return 4;
  platform::EndProcess(5);
});

// The main thread starts one child after another while another thread ends
// the process, as a watchdog may fire while the run starts an engine.
const ChildRole kEndWhileStarting("end_while_starting", []() -> int {
  std::thread([] {
    WithinSeconds(10, [] { return !Running(getenv("MK_TEST_SLEEPER")).empty(); });
    platform::EndProcess(5);
  }).detach();
  for (;;) {
    if (!StartShell("exec \"$0\"")) return 3;
  }
});

TEST(EndProcessPosixTest, ProcessesItStartedEndWithIt) {
  for (const ChildRole* role : {&kEndWithDescendants, &kEndWhileStarting}) {
    testing::TempDir temp;
    const std::string sleeper =
        temp.WriteFile("engine.bin", testing::ReadFileBytes(MK_SLEEPER_PATH));
    chmod(sleeper.c_str(), 0755);
    testing::ChildOptions options;
    options.env = {{"MK_TEST_SLEEPER", sleeper}};
    testing::ChildResult result = role->Run(options);
    EXPECT_EQ(result.exit_code, 5);
    EXPECT_TRUE(WithinSeconds(10, [&] { return Running(sleeper).empty(); }));
    for (pid_t left : Running(sleeper)) ::kill(left, SIGKILL);
  }
}

}  // namespace
}  // namespace mk
