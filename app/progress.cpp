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

/// What every document costs whatever its size (the load, the store, the
/// checks between documents), counted in bytes: about 0.3 s for a small
/// document, at the 140 KB/s that the engines convert the real-world corpus
/// at (15 MB in 107 engine-seconds).
constexpr double kBytesPerDocument = 48 * 1024;

/// How often the line on a terminal is redrawn when nothing happens, and a
/// plain line is written for a log.
constexpr std::chrono::seconds kRedrawEvery{1};
constexpr std::chrono::seconds kPlainLineEvery{5};

std::string Duration(double seconds) {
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
  if (per_second >= 1) {
    std::snprintf(text, sizeof text, "%.1f documents/s", per_second);
  } else {
    std::snprintf(text, sizeof text, "%.1f documents/min", per_second * 60);
  }
  return text;
}

}  // namespace

ProgressEstimate::ProgressEstimate(int documents, int64_t bytes)
    : total_(documents),
      work_(static_cast<double>(bytes > 0 ? bytes : 0) + documents * kBytesPerDocument) {}

void ProgressEstimate::Begun() { ++busy_; }

void ProgressEstimate::Ended(bool ok, int64_t bytes) {
  if (busy_ > 0) --busy_;
  ++(ok ? done_ : failed_);
  work_done_ += static_cast<double>(bytes > 0 ? bytes : 0) + kBytesPerDocument;
}

ProgressFigures ProgressEstimate::At(double now) const {
  ProgressFigures figures;
  figures.total = total_;
  figures.done = done_;
  figures.failed = failed_;
  figures.busy = busy_;
  const int ended = done_ + failed_;
  if (ended == 0 || now <= 0) return figures;
  figures.per_second = ended / now;
  const double left = work_ > work_done_ ? work_ - work_done_ : 0;
  figures.seconds_left = ended == total_ ? 0 : left / (work_done_ / now);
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
  Shown(bool plain, int documents, int64_t bytes)
      : plain_(plain),
        estimate_(documents, bytes),
        start_(std::chrono::steady_clock::now()),
        ticker_(&Shown::Tick, this) {
    std::lock_guard<std::mutex> lock(mutex_);
    Redraw();
  }

  ~Shown() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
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

  void Ended(bool ok, int64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    estimate_.Ended(ok, bytes);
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

BatchProgress::BatchProgress(ProgressMode mode, int documents, int64_t bytes) {
  if (documents < 2 || mode == ProgressMode::kOff) return;
  if (mode == ProgressMode::kAuto && !platform::console().StatusLineShows()) return;
  shown_ = std::make_unique<Shown>(mode == ProgressMode::kPlain, documents, bytes);
}

BatchProgress::~BatchProgress() = default;

void BatchProgress::Begun() {
  if (shown_) shown_->Begun();
}

void BatchProgress::Ended(bool ok, int64_t bytes) {
  if (shown_) shown_->Ended(ok, bytes);
}

}  // namespace mk
