// A call's side of the engine service: the automation factory and engines
// that the call's documents convert on. A thread's document goes to the
// user's service while one answers, and the late-bound calls travel over the
// socket; without one, or once it has gone, the call's own engines serve, as
// they do when MK_OWN_ENGINES is set. Everything else of the run (naming,
// placing, printing, the record, the time-out) stays in the call.
#pragma once

#include <memory>

#include "platform/automation.h"
#include "platform/engines.h"

namespace mk::service {

/// The environment variable that, set to anything but "" or "0", makes a
/// call convert on its own engines.
constexpr const char kOwnEnginesVariable[] = "MK_OWN_ENGINES";

std::unique_ptr<automation::ObjectFactory> MakeCallFactory(automation::ObjectFactory& own);
std::unique_ptr<automation::Engines> MakeCallEngines(automation::Engines& own);

}  // namespace mk::service
