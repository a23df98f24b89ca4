// The engine service of this user (mk --serve). On POSIX it lends warm
// engines to the user's plain calls; on Windows the office's COM server
// starts one engine per user by itself, and there is none.
#pragma once

namespace mk::platform {

/// Serves office engines, engines side by side, to this user's calls until
/// SIGTERM or SIGINT; the exit status. Where there is no service, says so
/// on standard error and returns 1.
int ServeEngines(int engines);

/// When no service of this user answers, starts one in the background that
/// ends once no call has come for idle_seconds; this process converts on
/// its own engines all the same. Nothing where there is no service, or
/// where the call must use its own engines.
void StartEngineService(int idle_seconds);

}  // namespace mk::platform
