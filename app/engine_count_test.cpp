/*
 * Checks AutomaticEngines against a table of cores and memory. It then checks EnginesForBatch
 * using a fake automation server, whose maximum is set per case, and a fake console that captures
 * both output streams.
 */
#include "app/engine_count.h"

#include <string>

#include <gtest/gtest.h>

#include "testing/fake_automation.h"
#include "testing/fake_console.h"
#include "testing/scoped_services.h"

namespace mk {
namespace {

constexpr int64_t kMiB = int64_t{1} << 20;
constexpr int64_t kGiB = int64_t{1} << 30;

TEST(EngineCountTest, TheMachineBearsOneEngineACoreAsFarAsMemoryReaches) {
  const struct {
    const char* what;
    int cores;
    int64_t memory;
    int engines;
  } kCases[] = {
      {"cores bound", 2, 22 * kGiB, 2},
      {"memory bounds", 64, 2 * kGiB + 512 * kMiB, 2},
      {"less memory than one engine takes", 8, 300 * kMiB, 1},
      {"no memory free", 8, 0, 1},
      {"memory unknown", 4, -1, 4},
      {"no core told", 0, 8 * kGiB, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // In "memory bounds", 2.5 GiB truncates to 2 engines, below the 64 cores. In "no core told", 0
    // cores is raised to 1.
    EXPECT_EQ(AutomaticEngines(c.cores, c.memory), c.engines);
  }
}

// For "0" and "65" the warning names the engines the machine was clamped to, which is 1 here
// because of the server maximum or the single document.
TEST(EngineCountTest, TheSettingsCountIsBoundByDocumentsAndServerAndABadOneIsSaid) {
  // Where the count is bad or automatic the machine decides, within what the
  // server's most and the documents leave.
  const struct {
    const char* setting;
    int server_most;
    int documents;
    int engines;
    const char* warning;
  } kCases[] = {
      {"3", 8, 10, 3, ""},
      {"3", 8, 2, 2, ""},
      {"3", 1, 10, 1, ""},
      {"64", 100, 100, 64, ""},
      {"Auto", 1, 10, 1, ""},
      {"", 100, 1, 1, ""},
      {"0", 1, 10, 1,
       "mk: warning: Engines=0 in the settings file is not a whole number from 1 to 64; 1 engine "
       "is used.\r\n"},
      {"65", 100, 1, 1,
       "mk: warning: Engines=65 in the settings file is not a whole number from 1 to 64; 1 "
       "engine is used.\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("'") + c.setting + "'");
    // A fresh fake per case keeps one case's server maximum from reaching the next.
    testing::FakeAutomation automation;
    automation.engines().set_engines(c.server_most);
    testing::ScopedService<testing::FakeEngines> use_engines(&automation.engines());
    testing::ScopedFakeConsole console;
    // For "Auto" with a server maximum of 1, the machine's count is clamped to 1 whatever the test
    // machine has, so the expectation holds on any host.
    EXPECT_EQ(EnginesForBatch(c.setting, c.documents), c.engines);
    // The warning must match letter for letter, including "\r\n", and is empty for valid,
    // automatic or empty settings.
    EXPECT_EQ(console.err(), c.warning);
    // Choosing engines never writes to standard output.
    EXPECT_EQ(console.out(), "");
  }
}

}  // namespace
}  // namespace mk
