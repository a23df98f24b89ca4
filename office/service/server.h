// The engine service (mk --serve): warm engines of this process lent to the
// user's calls, a document at a time, over a Unix socket that only the user
// may reach (place.h). A call's documents convert on them in turn with
// those of other calls; a call that goes away during a document has its
// engine stopped, and the next document gets a fresh one.
#pragma once

#include <functional>

#include "platform/automation.h"
#include "platform/engines.h"

namespace mk::service {

/// The environment variable that gives a service the seconds after which it
/// ends when no call comes (a whole number from 1 to a day, IdleSeconds);
/// without it, or with another value, it serves until it is stopped. A call
/// that starts a service sets it.
constexpr const char kIdleSecondsVariable[] = "MK_SERVICE_IDLE_SECONDS";

/// Serves the engines of own, engines documents side by side, until SIGTERM
/// or SIGINT, or for as long as calls come (kIdleSecondsVariable); the exit
/// status. Each worker first hands own to warm_up, if any, so that its
/// engine is warm before any call. Prints the socket's place on standard
/// output and what an operator needs on standard error.
int Serve(automation::ObjectFactory& own, automation::Engines& own_engines, int engines,
          const std::function<void(automation::ObjectFactory& own)>& warm_up = {});

}  // namespace mk::service
