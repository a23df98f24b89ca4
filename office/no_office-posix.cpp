// The automation factory and engines of an executable linked without the
// office bridge: the tests of the core against fakes, mk_fake and the fuzz
// targets. Its own file, so that the linker takes it only where nothing else
// defines both: the bridge's objects, linked directly into an executable
// (never through a library), always do first.
#include <cstdio>

#include "office/engine_service.h"
#include "platform/automation.h"
#include "platform/engines.h"

namespace mk::automation {
namespace {

/// No automation server is registered: as on a machine without the office.
class NoOfficeFactory : public ObjectFactory {
 public:
  HResult CreateObject(const std::string&, ObjectRef*) override { return kClassNotRegistered; }
};

}  // namespace

std::unique_ptr<ObjectFactory> ObjectFactory::CreateReal() {
  return std::make_unique<NoOfficeFactory>();
}

std::unique_ptr<Engines> Engines::CreateReal() { return std::make_unique<Engines>(); }

}  // namespace mk::automation

namespace mk::office {

int ServeEngines(int, const WarmUp&) {
  std::fputs("mk: this build has no office engines to serve\n", stderr);
  return 1;
}

void StartEngineService(int) {}

}  // namespace mk::office
