#include "supervision/watchdog.h"

#include <utility>

namespace mk {
namespace {

// The longest a wait lasts before it looks again: a wait until the end of
// time overflows in some libraries' conversions.
constexpr auto kLongestWait = std::chrono::seconds(1);

}  // namespace

Watchdog::Watchdog(std::function<void(size_t)> overdue)
    : overdue_(std::move(overdue)), thread_(&Watchdog::WatchDeadlines, this) {}

Watchdog::~Watchdog() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    over_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

std::optional<Watchdog::Clock::time_point> Watchdog::Begin(size_t index, bool timed,
                                                            uint32_t timeout_ms) {
  std::optional<Clock::time_point> deadline;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (timed) last_deadline_ = Clock::now() + std::chrono::milliseconds(timeout_ms);
    deadline = last_deadline_;
  }
  if (deadline) Watch(index, *deadline);
  return deadline;
}

void Watchdog::Watch(size_t index, Clock::time_point deadline) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    deadlines_[index] = deadline;
  }
  changed_.notify_all();
}

void Watchdog::End(size_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  deadlines_.erase(index);
}

void Watchdog::WatchDeadlines() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!over_) {
    const Clock::time_point now = Clock::now();
    Clock::time_point wake = now + kLongestWait;
    auto due = deadlines_.end();
    for (auto it = deadlines_.begin(); it != deadlines_.end(); ++it) {
      if (it->second <= now) {
        due = it;
        break;
      }
      if (it->second < wake) wake = it->second;
    }
    if (due == deadlines_.end()) {
      changed_.wait_until(lock, wake);
      continue;
    }
    const size_t index = due->first;
    deadlines_.erase(due);
    // Told without the lock: the call may stop an engine, or end the
    // process, while the batch goes on beginning and ending documents.
    lock.unlock();
    overdue_(index);
    lock.lock();
  }
}

}  // namespace mk
