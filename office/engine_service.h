// The engine service of this user (mk --serve). On POSIX it lends warm
// engines to the user's plain calls; on Windows the office's COM server
// starts one engine per user by itself, and there is none.
#pragma once

#include <functional>

#include "platform/automation.h"

namespace mk::office {

/// Warms the calling thread's engine, before any call, with the office
/// calls of a document that factory's objects make: the floor above says
/// which. The engines' own end of the document follows it.
using WarmUp = std::function<void(automation::ObjectFactory& factory)>;

/// Serves office engines, engines side by side, to this user's calls until
/// SIGTERM or SIGINT, each warmed by warm_up first; the exit status. Where
/// there is no service, says so on standard error and returns 1.
int ServeEngines(int engines, const WarmUp& warm_up);

/// When no service of this user answers, starts one in the background that
/// ends once no call has come for idle_seconds; this process converts on
/// its own engines all the same. Nothing where there is no service, or
/// where the call must use its own engines.
void StartEngineService(int idle_seconds);

}  // namespace mk::office
