// The engines of a run: which engine serves, whether it serves the next
// document, the spares that start ahead, and the end of the engines that were
// told to terminate. The policy of the bridge; one engine process is
// engine.h's.
#pragma once

#include <memory>

#include <com/sun/star/uno/XInterface.hpp>

#include "platform/uno/runtime.h"

namespace mk::automation::uno {

class Engine;

/// Starts our own UNO runtime, so that the end of the process kills every
/// engine, and, once per process, removes what the engines of ended runs
/// left behind. Throws a UNO exception when the runtime cannot start.
void StartEnginePool();

/// With fresh, every document gets an engine that has served none before;
/// without (the default), a clean engine serves the next document too.
void SetFreshEnginePerDocument(bool fresh);

/// The engine for a new use: the one in use while it is sound, else the
/// clean engine that the last document left, else a waiting spare, else a
/// new engine. Null when none can be started. Once a run has shown that it
/// converts more than one document, a spare starts ahead.
std::shared_ptr<Engine> AcquireEngine();

/// True when engine may serve a further use: it runs, nothing about it is
/// in doubt, and its use has not ended since use (its DocumentsServed()
/// then).
bool InUse(Engine& engine, int use);

/// Something about engine could not be accounted for: it serves no further
/// document, and a spare starts now to replace it.
void DoubtEngine(Engine& engine);

/// What becomes of an engine whose desktop its client told to terminate.
enum class AfterTerminate {
  kServesNext,  // clean: it waits for the next document; terminate is not passed on
  kKilled,      // in doubt, or a document left open: killed at once
  kTerminate,   // clean, but it has served enough: terminate is passed on
};

/// Ends the current document's use of engine, whose desktop is desktop, and
/// decides what becomes of the engine.
AfterTerminate EndDocumentUse(const std::shared_ptr<Engine>& engine,
                              const css::uno::Reference<css::uno::XInterface>& desktop);

/// engine's desktop has agreed to terminate: the engine is disconnected and
/// given a while to exit by itself, waited for only when the run wants what
/// it leaves of its profile.
void RetireTerminatedEngine(const std::shared_ptr<Engine>& engine);

/// Automation use has ended: the retired engines are seen to their end, no
/// spare or clean engine waits, and a later use begins as a new run.
void EndAutomationUse();

}  // namespace mk::automation::uno
