// The office engines behind the automation server, as a run steers them: how
// many may convert side by side, whether a document wants a fresh one, where
// a PDF waits before its place, stopping one that is past its time, and what
// a document's engine went through. The POSIX bridge runs a pool of engines
// of its own; COM's server runs one engine per user and offers none of this,
// so its engines are the defaults below.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "formats/font_substitution.h"

namespace mk::automation {

/// How the engine of a document ended during it, on its own: not an office
/// error, and not a stop that the run ordered.
enum class EngineDeath {
  kNone,         ///< it did not end
  kDied,         ///< it died: a crash, or an end the server cannot explain
  kOutOfMemory,  ///< the system killed it for lack of memory
};

/// What the engines saw of the calling thread's last document, beyond what
/// the automation calls answered.
struct DocumentFacts {
  /// How its engine ended on its own during it (a stop ordered through
  /// StopEngineOf is none). The document may do better on a fresh engine.
  EngineDeath death = EngineDeath::kNone;
  /// The fonts that the office put in place of those the document asked
  /// for; none when no PDF was stored or the server cannot tell.
  std::optional<std::vector<FontSubstitution>> fonts;
  /// Why no engine could be started for it, in English (for example "cannot
  /// create the engine's folder in /x: Permission denied"); empty when one
  /// was, or when the server cannot tell.
  std::string start_failure;
  /// Why the engines cannot write where they keep their files (a full or
  /// failing file system), in English: "FOLDER: the system's text"; looked
  /// for only when the document stored no PDF, and empty when they can or
  /// the server cannot tell. For a failure that the office does not explain,
  /// such as a PDF not written.
  std::string write_failure;
};

/// Hears why a server replaces one of its engines.
class EngineReplacements {
 public:
  virtual ~EngineReplacements() = default;
  /// An engine is replaced; why is an English clause (it ended or was killed
  /// for lack of memory during a document, was in doubt after one, served
  /// its documents, grew past its memory bound). Not for a stop through
  /// StopEngineOf, nor for the end of an engine that served one document
  /// because the thread asked for fresh ones.
  virtual void EngineReplaced(const std::string& why) = 0;
};

class Engines {
 public:
  virtual ~Engines() = default;
  /// How many engines may convert documents side by side, each for a thread
  /// of its own. A server of one engine per user says 1; one that sets no
  /// bound of its own says the largest int.
  virtual int MaxEngines() { return 1; }
  /// True when the server's objects may be made and used on any thread, so
  /// that threads of their own may convert; false when they belong to the
  /// thread that made them and the main thread converts (COM's rule).
  virtual bool ObjectsOnAnyThread() { return false; }
  /// The run converts on engines threads side by side from now on, so many
  /// engines and no more; a server that starts engines ahead plans by it.
  virtual void PlanEngines(int engines) { (void)engines; }
  /// With fresh, the calling thread's next document gets an engine that has
  /// served no document before; without, a clean engine that served the
  /// thread's last document may serve it. A server whose engines never serve
  /// more than one document ignores it.
  virtual void SetFreshEnginePerDocument(bool fresh) { (void)fresh; }
  /// The calling thread's next documents convert on engines that run with
  /// environment's entries ("NAME=value") in place of the server's own
  /// locale and time zone: the engines that the caller would start itself.
  /// A server whose engines are the caller's own ignores it.
  virtual void SetEngineEnvironment(std::vector<std::string> environment) { (void)environment; }
  /// Waits until an engine can take the calling thread's next document: a
  /// server that lends its engines to several runs in turn lends one now,
  /// so that the document's time-out counts from here. Returns at once where
  /// each thread has engines of its own.
  virtual void AwaitEngine() {}
  /// A new folder of this run's own, private, for a PDF on its way to its
  /// place; empty when none can be made. It goes with the run, not with the
  /// engines: a thread that ends its engines leaves the PDFs it staged.
  virtual std::string NewStagingFolder() { return ""; }
  /// Stops at once the engine that serves thread, if any: its calls in
  /// progress fail soon after. For a document past its time. Safe from any
  /// thread.
  virtual void StopEngineOf(std::thread::id thread) { (void)thread; }
  /// True when the engine that serves thread is stopped (SIGSTOP, a
  /// debugger): it makes no progress until something resumes it. Safe from
  /// any thread.
  virtual bool EngineStopped(std::thread::id thread) {
    (void)thread;
    return false;
  }
  /// The run is being cut short: no engine starts from now on, and one that
  /// is starting is in the care of what ends engines with the process by
  /// the time this returns. Takes no lock.
  virtual void RefuseEngines() {}
  /// What the engines saw of the calling thread's last document, once: a
  /// later call tells of the next.
  virtual DocumentFacts TakeDocumentFacts() { return {}; }
  /// From now on tells listener, until it is replaced (null: no one), why
  /// an engine is replaced. Set before any engine serves. A server that
  /// replaces no engine of its own ignores it.
  virtual void TellReplacements(EngineReplacements* listener) { (void)listener; }

  static std::unique_ptr<Engines> CreateReal();
};

}  // namespace mk::automation
