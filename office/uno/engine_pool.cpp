#include "office/uno/engine_pool.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/frame/XDesktop.hpp>
#include <com/sun/star/frame/XFramesSupplier.hpp>

#include "platform/control_group-posix.h"
#include "platform/process_tree-posix.h"
#include "office/uno/engine.h"
#include "office/uno/engine_limits.h"
#include "office/uno/profile.h"
#include "office/uno/run_folder.h"

namespace mk::automation::uno {

using css::uno::Reference;
using css::uno::UNO_QUERY;

namespace {

constexpr size_t kSpares = 2;

/// What one thread that uses automation has of the pool. Only its own thread
/// touches current, waiting, fresh, automation_uses, death, fonts and
/// memory_kills; group and stopped are the pool's, under its mutex, so that
/// another thread may stop the engine in use.
struct Lane {
  /// The engine of the use in progress.
  std::weak_ptr<Engine> current;
  /// A clean engine between two documents.
  std::shared_ptr<Engine> waiting;
  /// The thread's documents want engines that served none before.
  bool fresh = false;
  /// BeginAutomationUse calls not yet ended.
  int automation_uses = 0;
  /// How the engine of the last use ended on its own during it.
  EngineDeath death = EngineDeath::kNone;
  /// The fonts of the last document's store.
  std::optional<std::vector<FontSubstitution>> fonts;
  /// The memory kills of this process's control group when the use began;
  /// -1 when they cannot be read.
  int64_t memory_kills = -1;
  /// The process group of the engine in use; 0 when none.
  pid_t group = 0;
  /// The engine in use was stopped through StopEngineOf.
  bool stopped = false;
  /// The locale and time zone of the thread's engines, when not ours.
  std::optional<std::vector<std::string>> overlay;
  /// The folder of the engine of the last use was gone before the pool
  /// removed it.
  bool folder_lost = false;
};

/// Whether the folder of engine is still there: a cleaner of the temporary
/// folder may have removed it, profile and all, and such an engine is of no
/// further use.
bool FolderThere(const Engine& engine) {
  struct stat st;
  return lstat(engine.Folder().c_str(), &st) == 0;
}

struct Pool {
  std::mutex mutex;  // guards everything below but the lanes' own parts
  /// The threads that the run converts on side by side.
  int planned_engines = 1;
  /// The engines this run has started.
  size_t engines_started = 0;
  /// The uses this run has begun.
  size_t uses = 0;
  /// Launched and not yet used, oldest first.
  std::deque<std::shared_ptr<Engine>> spares;
  /// Told to terminate and not yet seen to exit.
  std::vector<std::shared_ptr<Engine>> retired;
  /// The lanes of the threads that use automation now.
  std::map<std::thread::id, Lane*> lanes;
};

// Never destroyed: the end of the process kills the engines it holds with
// all the others.
Pool& ThePool() {
  static auto* pool = new Pool;
  return *pool;
}

/// The calling thread's lane, registered with the pool while it is in use.
Lane& ThisLane() {
  thread_local Lane lane;
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  pool.lanes[std::this_thread::get_id()] = &lane;
  return lane;
}

void KillEverythingAtProcessEnd() {
  Engine::KillAll();
  DropFirstStartRegistry();
}

/// Launches engines until count spares wait, and returns at once: they get
/// ready while the caller goes on.
void LaunchSpares(size_t count) {
  Pool& pool = ThePool();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(pool.mutex);
      if (pool.spares.size() >= count) return;
    }
    std::shared_ptr<Engine> engine = Engine::Launch(ThisLane().overlay);
    if (!engine) return;
    std::lock_guard<std::mutex> lock(pool.mutex);
    pool.spares.push_back(std::move(engine));
  }
}

/// Spares for the coming replacements of lane's engines. Fresh engines per
/// document: from the second engine of a run on, the next engines start
/// while this one serves (measured on two cores with small documents, two
/// spares did better than one, and a third gained nothing). Clean engines
/// serving on: one spare, from the second use of a run on, for the
/// replacement that doubt or the bounds ask for, while the run converts on
/// one thread: when several do, their engines keep the cores busy, and a
/// spare started ahead would take its second of CPU from them (on two cores,
/// a batch of small documents took 1.55 times the CPU with it); doubt still
/// starts one at once.
void PrepareSpares(const Lane& lane) {
  Pool& pool = ThePool();
  size_t count = 0;
  {
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (lane.fresh) {
      if (pool.engines_started >= 2) count = std::min(pool.engines_started - 1, kSpares);
    } else if (pool.uses >= 2 && pool.planned_engines <= 1) {
      count = 1;
    }
  }
  if (count > 0) LaunchSpares(count);
}

/// The spare that waited longest, connected within the start deadline
/// counted from its launch. Null when none waits or it failed (a failed one
/// is killed).
std::shared_ptr<Engine> TakeSpare(const Lane& lane) {
  std::shared_ptr<Engine> engine;
  {
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    auto found = std::find_if(pool.spares.begin(), pool.spares.end(),
                              [&](const auto& spare) { return spare->Overlay() == lane.overlay; });
    if (found == pool.spares.end()) return nullptr;
    engine = std::move(*found);
    pool.spares.erase(found);
  }
  if (!FolderThere(*engine) || !engine->Connect()) {
    engine->KillAndRemoveProfile();
    return nullptr;
  }
  return engine;
}

/// The clean engine that the lane's last document left, while it is sound
/// and the lane wants engines to serve on; any other is killed.
std::shared_ptr<Engine> TakeWaiting(Lane& lane) {
  std::shared_ptr<Engine> engine = std::move(lane.waiting);
  lane.waiting.reset();
  if (!engine) return nullptr;
  if (lane.fresh || !InUse(*engine, engine->DocumentsServed()) ||
      engine->Overlay() != lane.overlay || !FolderThere(*engine)) {
    engine->KillAndRemoveProfile();
    return nullptr;
  }
  return engine;
}

/// A spare, else a new engine. An engine that dies while it starts is given
/// one more chance; one that took long to fail is not waited for twice.
std::shared_ptr<Engine> StartedEngine(const Lane& lane) {
  auto start = std::chrono::steady_clock::now();
  auto failed_quickly = [&] {
    return std::chrono::steady_clock::now() - start < std::chrono::seconds(10);
  };
  std::shared_ptr<Engine> engine = TakeSpare(lane);
  for (int attempt = 0; attempt < 2 && !engine && failed_quickly(); ++attempt) {
    engine = Engine::Start(lane.overlay);
  }
  if (engine) {
    std::lock_guard<std::mutex> lock(ThePool().mutex);
    ++ThePool().engines_started;
  }
  return engine;
}

/// Stops the retired engines that have exited since, and those past their
/// deadline.
void StopRetiredEngines() {
  std::vector<std::shared_ptr<Engine>> retired;
  {
    std::lock_guard<std::mutex> lock(ThePool().mutex);
    retired.swap(ThePool().retired);
  }
  retired.erase(std::remove_if(retired.begin(), retired.end(),
                               [](const std::shared_ptr<Engine>& engine) {
                                 return engine->StopIfExitedOrOverdue();
                               }),
                retired.end());
  std::lock_guard<std::mutex> lock(ThePool().mutex);
  for (auto& engine : retired) ThePool().retired.push_back(std::move(engine));
}

/// engine's desktop has agreed to terminate: the engine is disconnected and
/// given a while to exit by itself. Its end, up to the exit deadline, must
/// not count against the time of the document that retired it: it is
/// stopped once it has exited, at a later acquisition or at the end.
void RetireTerminatedEngine(const std::shared_ptr<Engine>& engine) {
  engine->DisconnectAfterTerminate();
  std::lock_guard<std::mutex> lock(ThePool().mutex);
  ThePool().retired.push_back(engine);
}

std::atomic<EngineReplacements*> g_replacements{nullptr};

void TellReplacement(const std::string& why) {
  if (EngineReplacements* listener = g_replacements.load()) listener->EngineReplaced(why);
}

/// Records which engine the lane uses now, for StopEngineOf.
void SetLaneEngine(Lane& lane, const std::shared_ptr<Engine>& engine) {
  std::lock_guard<std::mutex> lock(ThePool().mutex);
  lane.group = engine ? engine->ProcessGroup() : 0;
  lane.stopped = false;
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

void BeginAutomationUse() { ++ThisLane().automation_uses; }

void PlanEngines(int engines) {
  std::lock_guard<std::mutex> lock(ThePool().mutex);
  ThePool().planned_engines = std::max(1, engines);
}

void SetFreshEnginePerDocument(bool fresh) { ThisLane().fresh = fresh; }

void SetEngineOverlay(std::optional<std::vector<std::string>> overlay) {
  ThisLane().overlay = std::move(overlay);
}

std::shared_ptr<Engine> AcquireEngine() {
  Lane& lane = ThisLane();
  std::shared_ptr<Engine> engine = lane.current.lock();
  if (engine && InUse(*engine, engine->DocumentsServed())) return engine;
  // An engine in doubt ends with the last object of it that its client
  // holds.
  engine = TakeWaiting(lane);
  if (!engine) engine = StartedEngine(lane);
  // An engine that the system killed as it started met what one killed
  // during the document meets.
  if (!engine && Engine::LastStartKilledForMemory()) lane.death = EngineDeath::kOutOfMemory;
  lane.current = engine;
  lane.folder_lost = false;
  lane.memory_kills = platform::control_group::ReadMemoryKills("/");
  SetLaneEngine(lane, engine);
  if (engine) {
    {
      std::lock_guard<std::mutex> lock(ThePool().mutex);
      ++ThePool().uses;
    }
    PrepareSpares(lane);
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
  if (!ThisLane().fresh) LaunchSpares(1);
}

void NoteEngineDeath(Engine& engine) {
  // An engine that we killed ourselves has no process group left.
  if (engine.ProcessGroup() == 0) return;
  Lane& lane = ThisLane();
  {
    std::lock_guard<std::mutex> lock(ThePool().mutex);
    if (lane.stopped) return;
  }
  const bool for_memory = engine.KilledForMemorySince(lane.memory_kills);
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(ThePool().mutex);
    // A stop ordered meanwhile is no death of the engine's own.
    if (lane.stopped) return;
    first = lane.death == EngineDeath::kNone;
    lane.death = for_memory ? EngineDeath::kOutOfMemory : EngineDeath::kDied;
  }
  if (first) {
    TellReplacement(for_memory ? "the system killed it for lack of memory during a document"
                               : "it ended during a document");
  }
}

HResult EndDocumentUse(const std::shared_ptr<Engine>& engine,
                       const Reference<css::uno::XInterface>& desktop,
                       const std::function<HResult(bool* agreed)>& terminate, bool* agreed) {
  Lane& lane = ThisLane();
  *agreed = true;
  if (!FolderThere(*engine)) {
    lane.folder_lost = true;
    engine->MarkDoubtful();
  }
  engine->CountServedDocument();
  bool stopped;
  {
    std::lock_guard<std::mutex> lock(ThePool().mutex);
    stopped = lane.stopped;
  }
  if (lane.current.lock() == engine) {
    lane.current.reset();
    SetLaneEngine(lane, nullptr);
  }
  // The desktop is asked on the engine's main thread, as every call is while
  // the connection holds it.
  bool nothing_open = false;
  if (!engine->OnMainThread([&] { nothing_open = NothingOpen(desktop); }) || !nothing_open) {
    engine->MarkDoubtful();
  }
  if (engine->Doubtful() || !engine->Alive()) {
    // An engine that ended was told of as its death was noted.
    if (!stopped && engine->Alive() && !lane.folder_lost) {
      TellReplacement("it was in doubt after a document");
    }
    engine->KillAndRemoveProfile();
    return kOk;
  }
  const bool served_enough = engine->DocumentsServed() >= kDocumentsPerEngine;
  const size_t memory = lane.fresh || served_enough ? 0 : GroupMemoryBytes(engine->ProcessGroup());
  if (lane.fresh || served_enough || memory > kEngineMemoryBoundBytes) {
    const HResult status = terminate(agreed);
    if (status == kOk && *agreed) RetireTerminatedEngine(engine);
    if (served_enough) {
      TellReplacement("it served " + std::to_string(engine->DocumentsServed()) + " documents");
    } else if (!lane.fresh) {
      TellReplacement("its processes held " + std::to_string(memory >> 20) + " MB");
    }
    return status;
  }
  if (lane.waiting && lane.waiting != engine) lane.waiting->KillAndRemoveProfile();
  lane.waiting = engine;
  return kOk;
}

void TellEngineReplacements(EngineReplacements* listener) { g_replacements = listener; }

bool EngineOfStopped(std::thread::id thread) {
  pid_t group = 0;
  {
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    auto lane = pool.lanes.find(thread);
    if (lane != pool.lanes.end()) group = lane->second->group;
  }
  if (group == 0) return false;
  bool stopped = false;
  platform::process_tree::ForEachProcess([&](pid_t id) {
    platform::process_tree::ProcessLink link;
    if (platform::process_tree::ReadProcessLink(id, &link) && link.group == group && link.stopped) {
      stopped = true;
    }
  });
  return stopped;
}

void StopEngineOf(std::thread::id thread) {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  auto lane = pool.lanes.find(thread);
  if (lane == pool.lanes.end() || lane->second->group == 0) return;
  lane->second->stopped = true;
  kill(-lane->second->group, SIGKILL);
}

void NoteDocumentFonts(std::optional<std::vector<FontSubstitution>> fonts) {
  ThisLane().fonts = std::move(fonts);
}

DocumentFacts TakeDocumentFacts() {
  Lane& lane = ThisLane();
  DocumentFacts facts;
  facts.death = lane.death;
  lane.death = EngineDeath::kNone;
  facts.fonts = std::move(lane.fonts);
  lane.fonts.reset();
  facts.start_failure = Engine::LastStartFailure();
  // Only a store that placed its PDF notes fonts; without one, what went
  // wrong may be a full disk, which the office does not tell, or the
  // engine's folder removed under it: a fault of the engine, which a fresh
  // one mends.
  if (!facts.fonts) {
    facts.write_failure = TempFolderWriteFailure();
    std::shared_ptr<Engine> engine = lane.current.lock();
    if (engine && !FolderThere(*engine)) lane.folder_lost = true;
    if (lane.folder_lost && facts.death == EngineDeath::kNone) {
      facts.death = EngineDeath::kDied;
      TellReplacement("its folder was removed during a document");
    }
  }
  lane.folder_lost = false;
  return facts;
}

void EndAutomationUse() {
  Lane& lane = ThisLane();
  if (--lane.automation_uses > 0) return;
  lane.automation_uses = 0;
  if (lane.waiting) lane.waiting->KillAndRemoveProfile();
  lane.waiting.reset();
  lane.current.reset();
  lane.fresh = false;
  lane.death = EngineDeath::kNone;
  lane.fonts.reset();
  std::vector<std::shared_ptr<Engine>> retired;
  std::deque<std::shared_ptr<Engine>> spares;
  {
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    lane.group = 0;
    pool.lanes.erase(std::this_thread::get_id());
    // Another thread's use goes on: what the pool holds is still the run's.
    if (!pool.lanes.empty()) return;
    pool.planned_engines = 1;
    pool.engines_started = 0;
    pool.uses = 0;
    retired.swap(pool.retired);
    spares.swap(pool.spares);
  }
  RemoveStagingFolders();
  // Retired engines are not waited for: their PDFs are all in place, and one
  // that served long takes seconds to end by itself (two, after fifty small
  // documents), time that the last document's watchdog would count.
  for (const auto& engine : retired) engine->KillAndRemoveProfile();
  retired.clear();
  spares.clear();
  DropFirstStartRegistry();
}

}  // namespace mk::automation::uno
