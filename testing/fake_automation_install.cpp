// Serves the fake automation server and its engines to the whole process
// before main runs. Linked into mk_fake only. The environment variable
// MK_FAKE_AUTOMATION may name a script of faults (see
// FakeAutomation::LoadScript).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/services.h"
#include "testing/fake_automation.h"

namespace {

mk::testing::FakeAutomation* InstallFake() {
  // Never destroyed: the tool may end the process from any thread while
  // objects of the fake are still held.
  auto* fake = new mk::testing::FakeAutomation();
  const char* script_path = std::getenv("MK_FAKE_AUTOMATION");
  std::string error;
  if (script_path && *script_path && !fake->LoadScriptFile(script_path, &error)) {
    std::fprintf(stderr, "mk_fake: %s\n", error.c_str());
    std::_Exit(70);
  }
  mk::platform::SetObjects(fake);
  mk::platform::SetEngines(&fake->engines());
  return fake;
}

mk::testing::FakeAutomation* const g_fake = InstallFake();

}  // namespace
