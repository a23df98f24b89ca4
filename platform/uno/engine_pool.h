// The engines of a run: which engine serves, the spares that start ahead,
// and the end of the engines that were told to terminate. The policy of the
// bridge; one engine process is engine.h's.
#pragma once

#include <memory>

namespace mk::automation::uno {

class Engine;

/// Starts our own UNO runtime, so that the end of the process kills every
/// engine, and, once per process, removes what the engines of ended runs
/// left behind. Throws a UNO exception when the runtime cannot start.
void StartEnginePool();

/// The engine that the service manager objects share, while it is alive;
/// else a waiting spare, else a new engine. Null when none can be started.
/// From the second engine of a run on, spares start ahead.
std::shared_ptr<Engine> AcquireEngine();

/// engine's desktop has agreed to terminate: the engine is disconnected and
/// given a while to exit by itself, waited for only when the run wants what
/// it leaves of its profile.
void RetireTerminatedEngine(const std::shared_ptr<Engine>& engine);

/// Automation use has ended: the retired engines are seen to their end, no
/// spare waits, and a later use begins as a new run.
void EndAutomationUse();

}  // namespace mk::automation::uno
