// For the tests of the watchdog and the console handler: a running office
// engine in a fake process list, whose terminations are told on standard
// error, so that a test still sees them once the process has ended.
#pragma once

#include <unistd.h>

#include <string>

#include "platform/processes.h"
#include "testing/fake_processes.h"

namespace mk {

/// The launcher (10) and two engine processes (11, 12).
inline void AddRunningEngine(testing::FakeProcessTable* table) {
  table->Add(10, platform::kEngineExeName);
  table->Add(11, platform::kEngineBinName);
  table->Add(12, platform::kEngineBinName);
  table->OnTerminate([](uint32_t id) {
    const std::string line = "terminate " + std::to_string(id) + "\n";
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
  });
}

/// What a process whose engine was stopped told on standard error.
constexpr const char* kEngineStopped = "terminate 11\nterminate 12\n";

}  // namespace mk
