#include "platform/uno/engine_pool.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/frame/XDesktop.hpp>
#include <com/sun/star/frame/XFramesSupplier.hpp>

#include "platform/process_tree-posix.h"
#include "platform/uno/engine.h"
#include "platform/uno/engine_limits.h"
#include "platform/uno/profile.h"

namespace mk::automation::uno {

using css::uno::Reference;
using css::uno::UNO_QUERY;

namespace {

constexpr size_t kSpares = 2;

struct Pool {
  bool fresh_per_document = false;
  /// The engines this run has started.
  size_t engines_started = 0;
  /// The uses this run has begun.
  size_t uses = 0;
  /// The engine of the use in progress.
  std::weak_ptr<Engine> current;
  /// A clean engine between two documents.
  std::shared_ptr<Engine> waiting;
  /// Launched and not yet used, oldest first.
  std::deque<std::shared_ptr<Engine>> spares;
  /// Told to terminate and not yet seen to exit.
  std::vector<std::shared_ptr<Engine>> retired;
};

// Never destroyed: the end of the process kills the engines it holds with
// all the others.
Pool& ThePool() {
  static auto* pool = new Pool;
  return *pool;
}

void KillEverythingAtProcessEnd() {
  Engine::KillAll();
  DropKeptRegistry();
}

/// Launches engines until count spares wait, and returns at once: they get
/// ready while the caller goes on.
void LaunchSpares(size_t count) {
  while (ThePool().spares.size() < count) {
    std::shared_ptr<Engine> engine = Engine::Launch();
    if (!engine) return;
    ThePool().spares.push_back(std::move(engine));
  }
}

/// Spares for the coming replacements. Fresh engines per document: from the
/// second engine of a run on, the next engines start while this one serves
/// (measured on two cores with small documents, two spares did better than
/// one, and a third gained nothing). Clean engines serving on: one spare,
/// from the second use of a run on, for the replacement that doubt or the
/// bounds ask for.
void PrepareSpares() {
  Pool& pool = ThePool();
  if (pool.fresh_per_document) {
    if (pool.engines_started >= 2) LaunchSpares(std::min(pool.engines_started - 1, kSpares));
  } else if (pool.uses >= 2) {
    LaunchSpares(1);
  }
}

/// The spare that waited longest, connected within the start deadline
/// counted from its launch. Null when none waits or it failed (a failed one
/// is killed).
std::shared_ptr<Engine> TakeSpare() {
  auto& spares = ThePool().spares;
  if (spares.empty()) return nullptr;
  std::shared_ptr<Engine> engine = std::move(spares.front());
  spares.pop_front();
  if (!engine->Connect()) {
    engine->KillAndRemoveProfile();
    return nullptr;
  }
  return engine;
}

/// The clean engine that the last document left, while it is sound and the
/// run wants engines to serve on; any other is killed.
std::shared_ptr<Engine> TakeWaiting() {
  std::shared_ptr<Engine> engine = std::move(ThePool().waiting);
  ThePool().waiting.reset();
  if (!engine) return nullptr;
  if (ThePool().fresh_per_document || !InUse(*engine, engine->DocumentsServed())) {
    engine->KillAndRemoveProfile();
    return nullptr;
  }
  return engine;
}

/// A spare, else a new engine. An engine that dies while it starts is given
/// one more chance; one that took long to fail is not waited for twice.
std::shared_ptr<Engine> StartedEngine() {
  auto start = std::chrono::steady_clock::now();
  auto failed_quickly = [&] {
    return std::chrono::steady_clock::now() - start < std::chrono::seconds(10);
  };
  std::shared_ptr<Engine> engine = TakeSpare();
  for (int attempt = 0; attempt < 2 && !engine && failed_quickly(); ++attempt) {
    engine = Engine::Start();
  }
  if (engine) ++ThePool().engines_started;
  return engine;
}

/// Stops the retired engines that have exited since, and those past their
/// deadline.
void StopRetiredEngines() {
  auto& retired = ThePool().retired;
  retired.erase(std::remove_if(retired.begin(), retired.end(),
                               [](const std::shared_ptr<Engine>& engine) {
                                 return engine->StopWhenExitedOrOverdue(false);
                               }),
                retired.end());
}

/// The resident memory of the processes of group, from /proc.
size_t GroupMemoryBytes(pid_t group) {
  size_t pages = 0;
  platform::process_tree::ForEachProcess([&](pid_t id) {
    platform::process_tree::ProcessLink link;
    if (platform::process_tree::ReadProcessLink(id, &link) && link.group == group &&
        link.resident_pages > 0) {
      pages += static_cast<size_t>(link.resident_pages);
    }
  });
  return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

/// True when desktop shows no document and no frame: the client closed all
/// it opened. A desktop that cannot tell counts as showing one.
bool NothingOpen(const Reference<css::uno::XInterface>& desktop) {
  try {
    Reference<css::frame::XDesktop> components(desktop, UNO_QUERY);
    Reference<css::frame::XFramesSupplier> frames(desktop, UNO_QUERY);
    if (!components.is() || !frames.is()) return false;
    Reference<css::container::XEnumerationAccess> open = components->getComponents();
    return open.is() && !open->createEnumeration()->hasMoreElements() &&
           frames->getFrames()->getCount() == 0;
  } catch (const css::uno::Exception&) {
    return false;
  }
}

}  // namespace

void StartEnginePool() {
  static std::once_flag swept;
  std::call_once(swept, SweepLeftovers);
  StartRuntime(KillEverythingAtProcessEnd);
}

void SetFreshEnginePerDocument(bool fresh) { ThePool().fresh_per_document = fresh; }

std::shared_ptr<Engine> AcquireEngine() {
  Pool& pool = ThePool();
  std::shared_ptr<Engine> engine = pool.current.lock();
  if (engine && InUse(*engine, engine->DocumentsServed())) return engine;
  // An engine in doubt ends with the last object of it that its client
  // holds.
  engine = TakeWaiting();
  if (!engine) engine = StartedEngine();
  pool.current = engine;
  if (engine) {
    ++pool.uses;
    PrepareSpares();
  }
  StopRetiredEngines();
  return engine;
}

bool InUse(Engine& engine, int use) {
  return engine.Alive() && !engine.Doubtful() && engine.DocumentsServed() == use;
}

void DoubtEngine(Engine& engine) {
  if (engine.Doubtful()) return;
  engine.MarkDoubtful();
  if (!ThePool().fresh_per_document) LaunchSpares(1);
}

AfterTerminate EndDocumentUse(const std::shared_ptr<Engine>& engine,
                              const Reference<css::uno::XInterface>& desktop) {
  Pool& pool = ThePool();
  engine->CountServedDocument();
  if (pool.current.lock() == engine) pool.current.reset();
  // The desktop is asked on the engine's main thread, as every call is while
  // the connection holds it.
  bool nothing_open = false;
  if (!engine->OnMainThread([&] { nothing_open = NothingOpen(desktop); }) || !nothing_open) {
    engine->MarkDoubtful();
  }
  if (engine->Doubtful() || !engine->Alive()) {
    engine->KillAndRemoveProfile();
    return AfterTerminate::kKilled;
  }
  if (pool.fresh_per_document || engine->DocumentsServed() >= kDocumentsPerEngine ||
      GroupMemoryBytes(engine->ProcessGroup()) > kEngineMemoryBoundBytes) {
    return AfterTerminate::kTerminate;
  }
  if (pool.waiting && pool.waiting != engine) pool.waiting->KillAndRemoveProfile();
  pool.waiting = engine;
  return AfterTerminate::kServesNext;
}

void RetireTerminatedEngine(const std::shared_ptr<Engine>& engine) {
  engine->DisconnectAfterTerminate();
  // With an engine per document, the first one's end is waited for: what it
  // leaves of its profile spares the next engines their first-start work.
  // An engine that served on ends while the run goes on, and what it leaves
  // is kept once it has exited: its end, up to the exit deadline, must not
  // count against the time of the document that retired it.
  if (ThePool().fresh_per_document && !HasKeptRegistry()) {
    engine->StopWhenExitedOrOverdue(true);
  } else {
    ThePool().retired.push_back(engine);
  }
}

void EndAutomationUse() {
  Pool& pool = ThePool();
  pool.fresh_per_document = false;
  pool.engines_started = 0;
  pool.uses = 0;
  if (pool.waiting) pool.waiting->KillAndRemoveProfile();
  pool.waiting.reset();
  // Retired engines are not waited for: their PDFs are all in place, and one
  // that served long takes seconds to end by itself (two, after fifty small
  // documents), time that the last document's watchdog would count.
  for (const auto& engine : pool.retired) engine->KillAndRemoveProfile();
  pool.retired.clear();
  pool.spares.clear();
  DropKeptRegistry();
}

}  // namespace mk::automation::uno
