/*
 * Turns a batch's begin and end events into a status. ProgressEstimate keeps the counts and the
 * weighted work and derives the rate and the time left from them, and ProgressText formats the
 * result. BatchProgress makes a Shown only when something is to be shown. Shown serializes the
 * batch's calls and its own ticker thread under one mutex: it redraws a terminal line on each
 * event and every second, or writes a plain log line every five seconds. On destruction it stops
 * the ticker first, then clears the terminal line or writes a last plain line.
 */
#include "app/progress.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/console.h"
#include "platform/services.h"

namespace mk {
namespace {

/// How often the line on a terminal is redrawn when nothing happens, and a
/// plain line is written for a log.
constexpr std::chrono::seconds kRedrawEvery{1};
constexpr std::chrono::seconds kPlainLineEvery{5};

std::string Duration(double seconds) {
  // Rounds to the nearest second, so 59.6 s shows as "1:00"; hours appear only from 3600 s on, as
  // in 3661 giving "1:01:01".
  const long total = static_cast<long>(seconds + 0.5);
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

std::string Rate(double per_second) {
  char text[48];
  // Below one document a second the rate is given per minute, so 0.25 shows as "15.0
  // documents/min".
  if (per_second >= 1) {
    std::snprintf(text, sizeof text, "%.1f documents/s", per_second);
  } else {
    std::snprintf(text, sizeof text, "%.1f documents/min", per_second * 60);
  }
  return text;
}

}  // namespace

ProgressEstimate::ProgressEstimate(int documents, double work)
    : total_(documents), work_(work > 0 ? work : 0) {}

void ProgressEstimate::Begun() { ++busy_; }

void ProgressEstimate::Ended(bool ok, double work) {
  // busy never goes below zero, even when Ended comes without a matching Begun.
  if (busy_ > 0) --busy_;
  ++(ok ? done_ : failed_);
  work_done_ += work > 0 ? work : 0;
}

ProgressFigures ProgressEstimate::At(double now) const {
  ProgressFigures figures;
  figures.total = total_;
  figures.done = done_;
  figures.failed = failed_;
  figures.busy = busy_;
  const int ended = done_ + failed_;
  // A time of zero or less would divide by zero, so only the counts are given.
  if (ended == 0 || now <= 0) return figures;
  // The rate counts ended documents, not their work.
  figures.per_second = ended / now;
  if (ended == total_) {
    figures.seconds_left = 0;
    return figures;
  }
  // Work that was expected to take no time tells no pace.
  if (work_done_ <= 0) return figures;
  // The pace is the work done per second so far. For example, total work 10 with 2 done in 4 s
  // gives a pace of 0.5 and (10 - 2) / 0.5 = 16 s to go. Work done beyond the total leaves nothing
  // to go.
  const double left = work_ > work_done_ ? work_ - work_done_ : 0;
  figures.seconds_left = left / (work_done_ / now);
  return figures;
}

std::string ProgressText(const ProgressFigures& figures) {
  std::string text = std::to_string(figures.done) + " done, " + std::to_string(figures.failed) +
                     " failed of " + std::to_string(figures.total) + ", " +
                     std::to_string(figures.busy) + (figures.busy == 1 ? " engine" : " engines") +
                     " busy";
  if (figures.per_second > 0) text += ", " + Rate(figures.per_second);
  if (figures.seconds_left >= 0) text += ", " + Duration(figures.seconds_left) + " to go";
  return text;
}

/// The figures of a batch, written out by a thread of their own as time
/// passes and by the batch's calls as they come.
class BatchProgress::Shown {
 public:
  // ticker_ is initialized last, as it is declared last, so the thread starts only once every
  // other member is ready. The first Redraw takes the lock because the ticker may already be
  // running.
  Shown(bool plain, int documents, double work)
      : plain_(plain),
        estimate_(documents, work),
        start_(std::chrono::steady_clock::now()),
        ticker_(&Shown::Tick, this) {
    std::lock_guard<std::mutex> lock(mutex_);
    Redraw();
  }

  ~Shown() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // over_ is set under the lock so that the ticker's wait sees it, and the join comes before
      // the last write so that the ticker writes nothing afterwards.
      over_ = true;
      woken_.notify_all();
    }
    ticker_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    if (plain_) {
      WritePlainLine();
    } else {
      platform::console().SetStatusLine("");
    }
  }

  void Begun() {
    std::lock_guard<std::mutex> lock(mutex_);
    estimate_.Begun();
    Redraw();
  }

  void Ended(bool ok, double work) {
    std::lock_guard<std::mutex> lock(mutex_);
    estimate_.Ended(ok, work);
    Redraw();
  }

 private:
  std::string Text() const {
    const double now =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    return ProgressText(estimate_.At(now));
  }

  /// A log gets its lines at their pace only.
  void Redraw() {
    if (!plain_) platform::console().SetStatusLine(Text());
  }

  void WritePlainLine() { platform::console().WriteError("mk: " + Text() + "\r\n"); }

  void Tick() {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::chrono::seconds every = plain_ ? kPlainLineEvery : kRedrawEvery;
    // wait_for with a predicate returns false on a timeout, which runs one tick, and true once
    // over_ is set, which ends the loop. A spurious wakeup only re-checks over_.
    while (!woken_.wait_for(lock, every, [this] { return over_; })) {
      if (plain_) {
        WritePlainLine();
      } else {
        Redraw();
      }
    }
  }

  const bool plain_;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool over_ = false;
  ProgressEstimate estimate_;
  const std::chrono::steady_clock::time_point start_;
  std::thread ticker_;  // last: it starts once the rest is there
};

BatchProgress::BatchProgress(ProgressMode mode, int documents, double work) {
  // A single document, or none, shows nothing at all, as does --no-progress.
  if (documents < 2 || mode == ProgressMode::kOff) return;
  // In auto mode the line is shown only when the console says that a status line would be visible.
  if (mode == ProgressMode::kAuto && !platform::console().StatusLineShows()) return;
  shown_ = std::make_unique<Shown>(mode == ProgressMode::kPlain, documents, work);
}

BatchProgress::~BatchProgress() = default;

void BatchProgress::Begun() {
  if (shown_) shown_->Begun();
}

void BatchProgress::Ended(bool ok, double work) {
  if (shown_) shown_->Ended(ok, work);
}

}  // namespace mk
