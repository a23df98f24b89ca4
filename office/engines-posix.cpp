// Which engines a call converts on, on POSIX: the user's engine service
// while one answers, else the bridge's own; and the service itself, which
// lends the bridge's engines.
#include "office/engine_service.h"
#include "office/service/client.h"
#include "office/service/server.h"
#include "office/uno/automation-uno.h"
#include "platform/automation.h"
#include "platform/engines.h"

namespace mk::automation {

// A call converts on the user's engine service when one answers as its
// first document begins, else on engines of its own. The question is not
// asked here: the interrupt handler reaches the engines too, and must not
// wait for a service's answer.
std::unique_ptr<ObjectFactory> ObjectFactory::CreateReal() {
  return service::MakeCallFactory(uno::BridgeFactory());
}

std::unique_ptr<Engines> Engines::CreateReal() {
  return service::MakeCallEngines(uno::BridgeEngines());
}

}  // namespace mk::automation

namespace mk::office {

int ServeEngines(int engines, const WarmUp& warm_up) {
  return service::Serve(automation::uno::BridgeFactory(), automation::uno::BridgeEngines(),
                        engines, warm_up);
}

void StartEngineService(int idle_seconds) {
  // Decided first: this call does not wait for the engines of the service
  // it starts.
  if (!service::ServiceAnswers()) service::StartInBackground(idle_seconds);
}

}  // namespace mk::office
