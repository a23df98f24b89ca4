// The engine service (mk --serve): warm engines of this process lent to the
// user's calls, a document at a time, over a Unix socket that only the user
// may reach (place.h). A call's documents convert on them in turn with
// those of other calls; a call that goes away during a document has its
// engine stopped, and the next document gets a fresh one.
#pragma once

#include "platform/automation.h"
#include "platform/engines.h"

namespace mk::service {

/// Serves the engines of own, engines documents side by side, until SIGTERM
/// or SIGINT; the exit status. Prints the socket's place on standard output
/// and what an operator needs on standard error.
int Serve(automation::ObjectFactory& own, automation::Engines& own_engines, int engines);

}  // namespace mk::service
