// The console handler: Ctrl+C ends the run, every other event leaves it be.
// What ends the process runs in a process of its own (testing/child_roles.h).
#include "supervision/console_interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/console.h"
#include "platform/process_control.h"
#include "platform/services.h"
#include "testing/engine_fixture.h"
#include "supervision/messages.h"
#include "testing/child_roles.h"
#include "testing/fake_console.h"
#include "testing/fake_processes.h"
#include "testing/scoped_services.h"

namespace mk {
namespace {

const std::string kProgress = "Convert /docs/a.odt to PDF";
const std::string kAborted = std::string(supervision_messages::kConversionAborted) + "\r\n";

TEST(ConsoleInterruptTest, EventsOtherThanCtrlCAreHandledAndChangeNothing) {
  testing::ScopedFakeConsole console;
  testing::FakeProcessTable table;
  AddRunningEngine(&table);
  testing::ScopedService<testing::FakeProcessTable> use_table(&table);
  for (uint32_t code : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(code);
    EXPECT_TRUE(ConsoleCtrlHandler(code));
  }
  console.console().FlushQuietly();
  EXPECT_EQ(console.out(), "");
  EXPECT_EQ(table.snapshot_count(), 0);
}

// Ctrl+C in the middle of a progress text; the engine runs or not.
template <bool kEngineRuns>
int CtrlCDuringConversion() {
  testing::FakeProcessTable table;
  if (kEngineRuns) AddRunningEngine(&table);
  testing::ScopedService<testing::FakeProcessTable> use_table(&table);
  platform::console().WriteAndFlush(kProgress);
  ConsoleCtrlHandler(platform::kCtrlCEvent);
  return 42;
}

const testing::ChildRole kCtrlCWithEngine("ctrl_c_with_engine", &CtrlCDuringConversion<true>);
const testing::ChildRole kCtrlCWithoutEngine("ctrl_c_without_engine",
                                             &CtrlCDuringConversion<false>);

TEST(ConsoleInterruptTest, CtrlCWritesItsMessageStopsTheEngineAndEndsWithZero) {
  const struct {
    const testing::ChildRole* role;
    const char* terminated;
  } kCases[] = {
      {&kCtrlCWithEngine, kEngineStopped},
      {&kCtrlCWithoutEngine, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.terminated);
    testing::ChildResult result = c.role->Run();
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, kProgress + kAborted);
    EXPECT_EQ(result.err, c.terminated);
  }
}

// The main thread goes on reporting while the handler ends the run, as it
// does when the engine that the handler stops fails its call.
const testing::ChildRole kCtrlCWhileReporting("ctrl_c_while_reporting", []() -> int {
  testing::FakeProcessTable table;
  AddRunningEngine(&table);
  testing::ScopedService<testing::FakeProcessTable> use_table(&table);
  std::atomic<bool> reporting{false};
  std::thread([&reporting] {
    while (!reporting.load()) {
    }
    ConsoleCtrlHandler(platform::kCtrlCEvent);
  }).detach();
  for (;;) {
    platform::console().WriteAndFlush(kProgress);
    reporting = true;
    platform::console().WriteLine("...failed.");
    platform::console().WriteLine("Error: the engine went away");
  }
});

TEST(ConsoleInterruptTest, NothingReachesStandardOutputAfterTheMessage) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    SCOPED_TRACE(attempt);
    testing::ChildResult result = kCtrlCWhileReporting.Run();
    EXPECT_EQ(result.exit_code, 0);
    ASSERT_GE(result.out.size(), kAborted.size());
    EXPECT_EQ(result.out.substr(result.out.size() - kAborted.size()), kAborted);
    EXPECT_EQ(result.out.find(kAborted), result.out.size() - kAborted.size()) << "once";
  }
}

// The installed handler under real signals: a quit changes nothing, an
// interrupt ends the run.
const testing::ChildRole kSignals("quit_then_interrupt", []() -> int {
  InstallConsoleCtrlHandler();
  testing::FakeProcessTable table;
  AddRunningEngine(&table);
  testing::ScopedService<testing::FakeProcessTable> use_table(&table);
  platform::console().WriteAndFlush(kProgress);
  ::kill(::getpid(), SIGQUIT);
  // Pending signals are taken lowest number first: the interrupt must wait
  // until the quit has been taken.
  sigset_t pending;
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sigpending(&pending);
  } while (sigismember(&pending, SIGQUIT));
  ::kill(::getpid(), SIGINT);
  for (;;) ::pause();
});

TEST(ConsoleInterruptTest, InstalledHandlerEndsTheRunOnInterruptOnly) {
  testing::ChildResult result = kSignals.Run();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, kProgress + kAborted);
  EXPECT_EQ(result.err, kEngineStopped);
}

}  // namespace
}  // namespace mk
