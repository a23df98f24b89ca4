// The status of a batch on standard error: how many documents are done and
// failed of the total, how many engines are busy, the rate, and the time to
// go. Standard output never changes for it: on a terminal the line is kept
// clear of standard output's lines by the console; for logs it is a plain
// line every few seconds.
#pragma once

#include <memory>
#include <string>

namespace mk {

/// When a batch shows its status.
enum class ProgressMode {
  /// A line redrawn in place where standard error is a terminal; none
  /// elsewhere.
  kAuto,
  /// A plain line every few seconds (--progress), for logs.
  kPlain,
  /// None (--no-progress).
  kOff,
};

/// A batch's figures at one moment.
struct ProgressFigures {
  int total = 0;
  int done = 0;
  int failed = 0;
  /// Documents begun and not yet ended: the engines busy.
  int busy = 0;
  /// Documents ended (done or failed) per second since the batch began;
  /// 0 before the first.
  double per_second = 0;
  /// The time to go; negative while nothing has ended to tell it by.
  double seconds_left = -1;
};

/// Counts a batch's documents and estimates the time it has to go from the
/// work left, as the scheduler expects it (ExpectedWork: a document weighs
/// by its type and its size), so that a few heavy documents left weigh as
/// much as they take. The work done so far, against the time it took, gives
/// the pace. Times are seconds since the batch began.
class ProgressEstimate {
 public:
  /// The batch: its documents and their expected work together.
  ProgressEstimate(int documents, double work);

  void Begun();
  /// A document of expected work has ended, converted (ok) or not.
  void Ended(bool ok, double work);
  ProgressFigures At(double now) const;

 private:
  int total_;
  double work_;
  double work_done_ = 0;
  int done_ = 0;
  int failed_ = 0;
  int busy_ = 0;
};

/// The status text of figures, for instance
/// "7 done, 1 failed of 20, 2 engines busy, 1.5 documents/s, 0:42 to go".
std::string ProgressText(const ProgressFigures& figures);

/// The status of one batch, shown as mode asks while the object lives:
/// nothing for a batch of fewer than two documents. The line goes when the
/// object does.
class BatchProgress {
 public:
  BatchProgress(ProgressMode mode, int documents, double work);
  ~BatchProgress();
  BatchProgress(const BatchProgress&) = delete;
  BatchProgress& operator=(const BatchProgress&) = delete;

  /// A document has begun (an engine took it).
  void Begun();
  /// A document has ended, converted (ok) or not; work as in the total.
  void Ended(bool ok, double work);

 private:
  class Shown;
  std::unique_ptr<Shown> shown_;  // null when nothing shows
};

}  // namespace mk
