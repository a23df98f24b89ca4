#include "supervision/watchdog.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "settings/settings_file.h"
#include "supervision/abandon_run.h"
#include "supervision/messages.h"

namespace mk {
namespace {

constexpr uint32_t kDefaultTimeoutMs = 60000;

// The time-out in milliseconds. The reader is held for the whole read, so the
// run's clean-up cannot release it from under us; a reader released before we
// got here counts as absent. A text that is no integer keeps the default
// rather than disabling the time-out or ending the run over a typo.
uint32_t ReadTimeoutMs(const SharedSettingsReader* ini_file) {
  std::shared_ptr<const SettingsReader> reader = ini_file ? ini_file->Get() : nullptr;
  if (!reader) return kDefaultTimeoutMs;
  try {
    const std::string text = reader->Read(settings::kTimeout);
    // A negative count is handed on as the unsigned count it is bit for bit:
    // -1 waits some 49 days, which is for ever for a conversion.
    return static_cast<uint32_t>(TextToInt(text));
  } catch (...) {
    return kDefaultTimeoutMs;
  }
}

class Watchdog : public WatchdogThread {
 public:
  explicit Watchdog(const SharedSettingsReader* ini_file)
      : thread_(&Watchdog::Run, this, ini_file) {}

  ~Watchdog() override;

  // Joining is prompt: a sleeping watchdog wakes at once, a reading one
  // finishes its read and stops before it sleeps. Only a watchdog that has
  // already decided to fire keeps us waiting, until it ends the process.
  void Cancel() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cancelled_ = true;
    }
    woken_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Run(const SharedSettingsReader* ini_file) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (cancelled_) return;
    lock.unlock();
    const uint32_t timeout_ms = ReadTimeoutMs(ini_file);
    lock.lock();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The decision to fire is taken under the lock that Cancel() takes: once
    // Cancel() has set the flag, this thread can no longer decide to fire.
    if (woken_.wait_until(lock, deadline, [this] { return cancelled_; })) return;
    lock.unlock();
    AbandonRun(supervision_messages::kTimeoutReached);
  }

  std::mutex mutex_;
  std::condition_variable woken_;
  bool cancelled_ = false;
  std::thread thread_;  // last: it starts once the members above exist
};

// At most one watchdog runs: a new one cancels the one before it, should its
// owner not have done so.
std::mutex g_current_mutex;
Watchdog* g_current = nullptr;

Watchdog::~Watchdog() {
  Cancel();
  std::lock_guard<std::mutex> lock(g_current_mutex);
  if (g_current == this) g_current = nullptr;
}

}  // namespace

uint32_t WatchdogTimeoutMs(const SharedSettingsReader* ini_file) { return ReadTimeoutMs(ini_file); }

std::unique_ptr<WatchdogThread> WatchdogThread::Start(SharedSettingsReader* ini_file) {
  std::lock_guard<std::mutex> lock(g_current_mutex);
  if (g_current) g_current->Cancel();
  auto watchdog = std::make_unique<Watchdog>(ini_file);
  g_current = watchdog.get();
  return watchdog;
}

}  // namespace mk
