// The conversion watchdog of a batch: one thread that watches the deadlines
// of the documents being converted and tells when one has passed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace mk {

/// Watches the deadlines of the documents being converted, each known by its
/// index in the batch. A document begun with the time-out on gets a deadline
/// of its own; one begun with it off keeps the deadline of the last document
/// begun with it on, if any: switching the time-out off leaves a running
/// watchdog running, and whatever is converted when it runs out is past its
/// time. Thread-safe.
class Watchdog {
 public:
  using Clock = std::chrono::steady_clock;

  /// overdue is called on the watchdog's own thread, once for each document
  /// whose deadline passes before it ends; it may end the process.
  explicit Watchdog(std::function<void(size_t)> overdue);
  /// Stops watching; an overdue call in progress completes first.
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  /// Document index begins now; gives its deadline, if it has one.
  std::optional<Clock::time_point> Begin(size_t index, bool timed, uint32_t timeout_ms);
  /// Document index is watched again, against deadline: for a step of it
  /// that comes after an End.
  void Watch(size_t index, Clock::time_point deadline);
  /// Document index has ended: it can no longer be overdue.
  void End(size_t index);

 private:
  void WatchDeadlines();

  std::function<void(size_t)> overdue_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<size_t, Clock::time_point> deadlines_;
  std::optional<Clock::time_point> last_deadline_;
  bool over_ = false;
  std::thread thread_;  // last: it starts once the members above exist
};

}  // namespace mk
