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

/// Whether this process converts on the user's service: asked once, when
/// MK_OWN_ENGINES does not forbid it, by a connection that the service
/// accepts. A process that does not starts none of the service's parts;
/// one that does removes first what ended runs left in its temporary
/// folder (it may start no engine of its own, whose start does).
bool ServiceAnswers();

/// Starts this program's service (mk --serve) in a session of its own,
/// without a terminal or any descriptor of this process, to end once no
/// call has come for idle_seconds; nothing where MK_OWN_ENGINES is set. It
/// is not waited for: of several started at once, one serves and the
/// others end.
void StartInBackground(int idle_seconds);

std::unique_ptr<automation::ObjectFactory> MakeCallFactory(automation::ObjectFactory& own);
std::unique_ptr<automation::Engines> MakeCallEngines(automation::Engines& own);

}  // namespace mk::service
