#include "platform/uno/engine_pool.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/uno/engine.h"
#include "platform/uno/profile.h"

namespace mk::automation::uno {

namespace {

constexpr size_t kSpares = 2;

struct Pool {
  /// The engines this run has started.
  size_t engines_started = 0;
  /// The engine that the service manager objects share.
  std::weak_ptr<Engine> current;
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

/// Stops the retired engines that have exited since, and those past their
/// deadline; with wait, waits for the others until then.
void StopRetiredEngines(bool wait) {
  auto& retired = ThePool().retired;
  retired.erase(std::remove_if(retired.begin(), retired.end(),
                               [wait](const std::shared_ptr<Engine>& engine) {
                                 return engine->StopWhenExitedOrOverdue(wait);
                               }),
                retired.end());
}

}  // namespace

void StartEnginePool() {
  static std::once_flag swept;
  std::call_once(swept, SweepLeftovers);
  StartRuntime(KillEverythingAtProcessEnd);
}

std::shared_ptr<Engine> AcquireEngine() {
  Pool& pool = ThePool();
  std::shared_ptr<Engine> engine = pool.current.lock();
  if (engine && engine->Alive()) return engine;
  // The waiting spare is the first try, and one that died is replaced by a
  // normal start. An engine that dies while it starts is given one more
  // chance; one that took long to fail is not waited for twice.
  auto start = std::chrono::steady_clock::now();
  auto failed_quickly = [&] {
    return std::chrono::steady_clock::now() - start < std::chrono::seconds(10);
  };
  engine = TakeSpare();
  for (int attempt = 0; attempt < 2 && !engine && failed_quickly(); ++attempt) {
    engine = Engine::Start();
  }
  pool.current = engine;
  // A run that asks for a second engine will likely ask for more: from then
  // on the next engines start while this one serves. Measured on two cores
  // with small documents, two spares did better than one, and a third
  // gained nothing.
  if (engine && ++pool.engines_started >= 2) {
    LaunchSpares(std::min(pool.engines_started - 1, kSpares));
  }
  StopRetiredEngines(false);
  return engine;
}

void RetireTerminatedEngine(const std::shared_ptr<Engine>& engine) {
  engine->DisconnectAfterTerminate();
  // The run waits for the end of an engine only when it wants what the
  // engine leaves of its profile.
  if (!HasKeptRegistry()) {
    engine->StopWhenExitedOrOverdue(true);
  } else {
    ThePool().retired.push_back(engine);
  }
}

void EndAutomationUse() {
  Pool& pool = ThePool();
  pool.engines_started = 0;
  StopRetiredEngines(true);
  pool.spares.clear();
  DropKeptRegistry();
}

}  // namespace mk::automation::uno
