// The engines of a run: which engine serves, whether it serves the next
// document, the spares that start ahead, and the end of the engines that were
// told to terminate. The policy of the bridge; one engine process is
// engine.h's.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <com/sun/star/uno/XInterface.hpp>

#include "platform/automation.h"
#include "platform/engines.h"
#include "formats/font_substitution.h"
#include "office/uno/runtime.h"

namespace mk::automation::uno {

class Engine;

/// Starts our own UNO runtime, so that the end of the process kills every
/// engine, and, once per process, removes what the engines of ended runs
/// left behind. Throws a UNO exception when the runtime cannot start.
void StartEnginePool();

/// Automation use begins on the calling thread: the run lasts, with its
/// staging folders, retired engines and spares, until the last thread whose
/// use began has ended it (EndAutomationUse). Uses may nest.
void BeginAutomationUse();

/// The run converts on engines threads side by side (1 until told): spares
/// start ahead only for a run of one.
void PlanEngines(int engines);

/// With fresh, the calling thread's documents get an engine that has served
/// none before; without (the default), a clean engine serves the thread's
/// next document too.
void SetFreshEnginePerDocument(bool fresh);

/// The calling thread's next engines run with overlay's entries ("NAME=value")
/// in place of this process's locale and time zone; none: with ours. A clean
/// engine or spare of another overlay does not serve the thread.
void SetEngineOverlay(std::optional<std::vector<std::string>> overlay);

/// The engine for a new use of the calling thread: the one in use while it
/// is sound, else the clean engine that the thread's last document left, else
/// a waiting spare, else a new engine. Null when none can be started. Once a
/// run has shown that it converts more than one document, a spare starts
/// ahead. Each thread that converts documents has engines of its own.
std::shared_ptr<Engine> AcquireEngine();

/// True when engine may serve a further use: it runs, nothing about it is
/// in doubt, and its use has not ended since use (its DocumentsServed()
/// then).
bool InUse(Engine& engine, int use);

/// Something about engine could not be accounted for: it serves no further
/// document, and a spare starts now to replace it.
void DoubtEngine(Engine& engine);

/// A call into engine found it gone: unless the pool or StopEngineOf ended
/// it, it died on its own during the calling thread's use (TakeDocumentFacts),
/// killed for lack of memory when the system killed it with SIGKILL while
/// the memory kills of this process's control group rose during the use.
void NoteEngineDeath(Engine& engine);

/// Ends the current document's use of engine, whose desktop is desktop, and
/// decides what becomes of the engine: a clean one waits for the thread's
/// next document; one in doubt, or with a document left open, is killed;
/// a clean one that has served enough is told to end through terminate,
/// which returns the call's status and whether the desktop agreed, and is
/// then retired: disconnected and given a while to exit by itself. *agreed
/// is what the client is told the desktop answered.
HResult EndDocumentUse(const std::shared_ptr<Engine>& engine,
                       const css::uno::Reference<css::uno::XInterface>& desktop,
                       const std::function<HResult(bool* agreed)>& terminate, bool* agreed);

/// Tells listener why the pool replaces an engine (Engines::TellReplacements);
/// no one by default.
void TellEngineReplacements(EngineReplacements* listener);

/// True when a process of the engine that serves thread is stopped; safe
/// from any thread.
bool EngineOfStopped(std::thread::id thread);

/// Kills at once the engine that serves thread, if any; safe from any
/// thread. The thread's calls into it fail soon after; its death is not
/// taken for a crash.
void StopEngineOf(std::thread::id thread);

/// The fonts that the calling thread's document stored with, as the store
/// found them; none forgets those of an earlier document (a load).
void NoteDocumentFonts(std::optional<std::vector<FontSubstitution>> fonts);

/// What the pool saw of the calling thread's last use, once: how its engine
/// ended on its own during it, the fonts its store noted, why its engine
/// could not start, and, when it stored no PDF, whether the engines can
/// write where they keep their files.
DocumentFacts TakeDocumentFacts();

/// Automation use has ended on the calling thread (once for each
/// BeginAutomationUse; at once without one): its clean engine goes. When no
/// other thread's use goes on, the run's staging folders go
/// (RemoveStagingFolders), the retired engines
/// are seen to their end, no spare waits, and a later use begins as a new
/// run.
void EndAutomationUse();

}  // namespace mk::automation::uno
