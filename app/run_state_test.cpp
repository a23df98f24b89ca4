// The settings a run reads afresh before a document.
#include "app/run_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "testing/fake_settings_store.h"
#include "testing/scoped_services.h"

namespace mk {
namespace {

// The fake store serves the settings text under this path. The test writes no real file.
constexpr const char* kIniPath = "/home/user/.config/MorvikMaker/mk.ini";

// Each case's lines sit under the section the reader looks up, with CRLF line ends:
// Ini("Timeout=50") gives "[MORVIK_SETTINGS]\r\nTimeout=50\r\n".
std::string Ini(const std::string& lines) { return "[MORVIK_SETTINGS]\r\n" + lines + "\r\n"; }

TEST(RunStateTest, ReadsTheWatchdogsTimeoutOfTheSettings) {
  // One row per case. reader false leaves IniFile empty, and ms is the count WatchdogTimeoutMs
  // must give; 60000 is the default.
  const struct {
    const char* label;
    std::string ini;
    bool reader;
    uint32_t ms;
  } kCases[] = {
      {"zero", Ini("Timeout=0"), true, 0},
      {"50 ms", Ini("Timeout=50"), true, 50},
      {"hexadecimal", Ini("Timeout=$32"), true, 50},
      {"-1 is for ever", Ini("Timeout=-1"), true, UINT32_MAX},
      {"no key", Ini("ActivateTimeout=1"), true, 60000},
      {"no number", Ini("Timeout=soon"), true, 60000},
      {"empty", Ini("Timeout="), true, 60000},
      {"no reader", Ini("Timeout=0"), false, 60000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // Each case gets its own store and RunState, so no text or reader carries over to the next.
    testing::FakeSettingsStore store;
    testing::ScopedService<testing::FakeSettingsStore> use_store(&store);
    store.SetFile(kIniPath, c.ini);
    RunState run;
    // Without Create, the run holds no reader, so the default is read even though the file says 0.
    if (c.reader) run.IniFile.Create(kIniPath);
    EXPECT_EQ(WatchdogTimeoutMs(run), c.ms);
  }
}

}  // namespace
}  // namespace mk
