// The watchdog: which documents it finds overdue.
#include "supervision/watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace mk {
namespace {

/// The documents a watchdog found overdue.
class Overdue {
 public:
  void Add(size_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    found_.insert(index);
  }
  std::set<size_t> Found() {
    std::lock_guard<std::mutex> lock(mutex_);
    return found_;
  }

 private:
  std::mutex mutex_;
  std::set<size_t> found_;
};

// One step of a case: a document begins (timed or not, with its time-out)
// or ends.
struct Step {
  enum { kBegin, kEnd } what;
  size_t index;
  bool timed = false;
  uint32_t timeout_ms = 0;
};

Step Begin(size_t index, bool timed, uint32_t ms = 0) { return {Step::kBegin, index, timed, ms}; }
Step End(size_t index) { return {Step::kEnd, index}; }

constexpr uint32_t kNever = 600000;
// Long enough for the steps of a case to come before it, short enough to
// pass while the case watches.
constexpr uint32_t kSoon = 100;

TEST(WatchdogTest, FindsTheDocumentsPastTheirDeadline) {
  const struct {
    const char* label;
    std::vector<Step> steps;
    std::set<size_t> overdue;
  } kCases[] = {
      {"due at once", {Begin(0, true, 0)}, {0}},
      {"ended before its time", {Begin(0, true, kSoon), End(0)}, {}},
      {"far from its time", {Begin(0, true, kNever)}, {}},
      {"untimed from the start", {Begin(0, false), Begin(1, false)}, {}},
      // Switching the time-out off leaves the running deadline running: the
      // documents begun under it are overdue with it.
      {"untimed after a timed one", {Begin(0, true, kSoon), End(0), Begin(1, false), Begin(2, false)}, {1, 2}},
      {"untimed after a far one", {Begin(0, true, kNever), Begin(1, false)}, {}},
      {"a timed one replaces the deadline", {Begin(0, true, kSoon), End(0), Begin(1, true, kNever), Begin(2, false)}, {}},
      {"several at once", {Begin(0, true, kNever), Begin(1, true, 0), Begin(2, true, 0)}, {1, 2}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    Overdue overdue;
    {
      Watchdog watchdog([&overdue](size_t index) { overdue.Add(index); });
      for (const Step& step : c.steps) {
        if (step.what == Step::kBegin) {
          watchdog.Begin(step.index, step.timed, step.timeout_ms);
        } else {
          watchdog.End(step.index);
        }
      }
      // Long enough for a deadline that is due to be found: the watchdog
      // wakes at a deadline, and at least once a second.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (overdue.Found().size() < c.overdue.size() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(3 * kSoon));
    }
    EXPECT_EQ(overdue.Found(), c.overdue);
  }
}

TEST(WatchdogTest, FindsADeadlineThatComesDuringAWait) {
  Overdue overdue;
  Watchdog watchdog([&overdue](size_t index) { overdue.Add(index); });
  watchdog.Begin(0, true, kNever);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto begun = std::chrono::steady_clock::now();
  watchdog.Begin(1, true, 30);
  while (overdue.Found().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(30));
  EXPECT_EQ(overdue.Found(), std::set<size_t>{1});
}

}  // namespace
}  // namespace mk
