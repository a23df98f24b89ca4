// A batch, written once for any number of engines.
//
// Where the automation server lets its objects live on any thread, worker
// threads take the documents in source order, each with a connection of its
// own, and write each PDF into a folder of the run's own. The main thread
// alone speaks: it prints a document's progress text when the document is the
// first one not yet printed, waits for its result, chooses its PDF's name then
// (so that a document that failed takes no name from a later one), moves the
// PDF into its place, and only then prints "...done.". What was printed is
// always what the destination holds. A worker for which no document is left
// ends its engine at once; the PDFs it staged stay with the run. Where the
// server's objects belong to the thread that made them (COM), the main
// thread does a worker's steps itself, with the run's own connection, as it
// waits for them: the same loop, on an executor of one thread.
//
// The settings a document reads before it begins are read in the order the
// documents begin, one document at a time; one watchdog watches the
// deadlines of all of them, and the run ends at the first document in source
// order that outlasts its time, as a batch of one engine ends there.
#include "app/batch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/conversion.h"
#include "app/expected_work.h"
#include "app/progress.h"
#include "app/run_record.h"
#include "formats/path_parts.h"
#include "platform/engines.h"
#include "platform/files.h"
#include "platform/services.h"
#include "supervision/abandon_run.h"
#include "supervision/watchdog.h"

namespace mk {
namespace {

using Clock = Watchdog::Clock;

constexpr size_t kNone = std::numeric_limits<size_t>::max();

/// How far past the first document not yet begun the batch looks for the
/// heaviest one, per engine: far enough to find the heavy ones early, near
/// enough that the first lines do not wait long and few PDFs wait for their
/// turn.
constexpr size_t kLookAheadPerEngine = 8;

/// What every worker reads and none writes: the run's settings that hold for
/// the whole batch, and its documents.
struct BatchInputs {
  std::string destination;
  std::string recursive;
  std::string overwrite;
  std::string settings_file;
  const FileList& files;
};

/// The settings a document reads before it begins.
struct DocumentSettings {
  bool timed = false;
  uint32_t timeout_ms = 0;
};

DocumentSettings ReadDocumentSettings(const RunState& state) {
  DocumentSettings settings;
  ChooseEngineUse(state);
  settings.timed = TimeoutActivated(state);
  if (settings.timed) settings.timeout_ms = WatchdogTimeoutMs(state);
  return settings;
}

/// The bytes of each file, as far as the file system tells them (-1 where
/// it does not).
std::vector<int64_t> SizesOf(const FileList& files) {
  std::vector<int64_t> sizes;
  sizes.reserve(files.size());
  for (const FileListEntry& file : files) {
    platform::FileStamp stamp;
    sizes.push_back(platform::files().GetFileStamp(file.path, &stamp) ? stamp.size : -1);
  }
  return sizes;
}

/// What each document is expected to cost before the run has learnt
/// anything: the status line's measure of the work left.
std::vector<double> WorkOf(const FileList& files, const std::vector<int64_t>& sizes) {
  const ExpectedWork expected;
  std::vector<double> work;
  work.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    work.push_back(expected.Seconds(ExtensionOf(files[i].path), sizes[i]));
  }
  return work;
}

double SumOf(const std::vector<double>& work) {
  double sum = 0;
  for (const double each : work) sum += each;
  return sum;
}

/// Where the documents of a batch convert: the main thread waits through
/// it for the steps of the document in turn.
class Executor {
 public:
  virtual ~Executor() = default;
  /// Waits, under lock, until done() holds.
  virtual void WaitUntil(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done) = 0;
};

/// Worker threads, each running work until it returns; they go when the
/// executor does, once work has returned.
class WorkerThreads : public Executor {
 public:
  WorkerThreads(int count, const std::function<void()>& work, std::condition_variable& changed)
      : changed_(changed) {
    for (int i = 0; i < count; ++i) threads_.emplace_back(work);
  }
  ~WorkerThreads() override {
    for (std::thread& thread : threads_) thread.join();
  }

  void WaitUntil(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done) override {
    changed_.wait(lock, done);
  }

 private:
  std::condition_variable& changed_;
  std::vector<std::thread> threads_;
};

/// The waiting thread itself runs the work, a step at a time (a step gives
/// false when none is left), until what it waits for is done.
class InlineExecutor : public Executor {
 public:
  explicit InlineExecutor(std::function<bool()> step) : step_(std::move(step)) {}

  void WaitUntil(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done) override {
    while (!done()) {
      lock.unlock();
      const bool stepped = step_();
      lock.lock();
      // No step left: the run ends at the last document it reaches before.
      if (!stepped) return;
    }
  }

 private:
  std::function<bool()> step_;
};

/// One document of the batch, as the threads share it under the batch's
/// mutex.
struct Slot {
  enum class State { kQueued, kBegun, kFinished, kStopped };
  State state = State::kQueued;
  /// An error of the settings, read before the document begins: it ends
  /// the run at the document's turn, before its progress text.
  std::exception_ptr settings_error;
  /// Standard output failed during the document: the run ends at its turn.
  std::exception_ptr error;
  std::thread::id worker;
  /// When the document began, and its deadline, if it has one.
  Clock::time_point begun;
  std::optional<Clock::time_point> deadline;
  DocumentOutcome outcome;
};

class Batch {
 public:
  Batch(RunState& run, int engines)
      : run_(run),
        inputs_{run.DestinationPath, run.RecursiveParam, run.OverwriteParam, run.IniFileName,
                run.FileList},
        engines_(engines),
        slots_(run.FileList.size()),
        sizes_(SizesOf(run.FileList)),
        work_(WorkOf(run.FileList, sizes_)),
        progress_(run.ProgressOption, static_cast<int>(work_.size()), SumOf(work_)) {}

  /// Stops the engines that still convert and waits for the workers.
  ~Batch() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      over_ = true;
      for (Slot& slot : slots_) {
        if (slot.state == Slot::State::kBegun) platform::engines().StopEngineOf(slot.worker);
      }
    }
    changed_.notify_all();
    executor_.reset();
  }

  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  void Run() {
    platform::engines().PlanEngines(engines_);
    if (platform::engines().ObjectsOnAnyThread()) {
      executor_ = std::make_unique<WorkerThreads>(
          engines_, [this] { Work(); }, changed_);
    } else {
      executor_ = std::make_unique<InlineExecutor>([this] { return StepOnThisThread(); });
    }
    // A record that lost a line ends the run after the document in hand.
    for (size_t i = 0; i < slots_.size() && !run_record::Broken(); ++i) TellTurnOf(i);
  }

 private:
  // --- Workers convert, the main thread tells ---

  /// A worker: takes the next document while any is left before the last
  /// one the run may reach, and converts it with its own connection.
  void Work() {
    RunState state;
    state.DestinationPath = inputs_.destination;
    state.RecursiveParam = inputs_.recursive;
    state.OverwriteParam = inputs_.overwrite;
    state.IniFileName = inputs_.settings_file;
    state.IniFile.Create(inputs_.settings_file);
    state.Connection = std::make_unique<TOOoWriter>();
    for (;;) {
      // Where engines are lent in turn, the document's time-out counts
      // from when its engine is there.
      platform::engines().AwaitEngine();
      const size_t i = Take(state);
      if (i == kNone) break;
      Convert(state, i, PdfRoute::kStaged);
    }
    // Nothing is left for this worker: its engine ends now, while the others
    // convert. The PDFs it staged wait in folders of the run, not of its
    // engine.
    try {
      EndConnection(state);
    } catch (...) {
    }
  }

  /// The main thread's step as a worker with the run's own connection: it
  /// begins the next document, or converts the one it began. Where the
  /// server gives no folder of the run's own, the PDF takes its place as it
  /// converts.
  bool StepOnThisThread() {
    if (taken_here_ == kNone) {
      platform::engines().AwaitEngine();
      taken_here_ = Take(run_);
      return taken_here_ != kNone;
    }
    Convert(run_, std::exchange(taken_here_, kNone), PdfRoute::kStagedWherePossible);
    return true;
  }

  /// The next document for the worker whose state this is, begun: its
  /// settings read and its deadline set. kNone when none is left.
  size_t Take(const RunState& state) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (;;) {
      const size_t i = NextToBegin();
      if (i == kNone) return kNone;
      Slot& slot = slots_[i];
      DocumentSettings settings;
      try {
        settings = ReadDocumentSettings(state);
      } catch (...) {
        slot.settings_error = std::current_exception();
        slot.state = Slot::State::kFinished;
        last_ = std::min(last_, i);
        changed_.notify_all();
        continue;
      }
      slot.state = Slot::State::kBegun;
      slot.worker = std::this_thread::get_id();
      slot.begun = Clock::now();
      slot.deadline = watchdog_.Begin(i, settings.timed, settings.timeout_ms);
      changed_.notify_all();
      return i;
    }
  }

  /// Under the lock: the document to begin next, kNone when none is left.
  /// The one of most expected work among the next ones not yet begun: a
  /// heavy document begun late leaves one engine converting it alone while
  /// the others have nothing left. One engine keeps the source order.
  size_t NextToBegin() {
    while (first_queued_ < slots_.size() && slots_[first_queued_].state != Slot::State::kQueued) {
      ++first_queued_;
    }
    if (over_ || first_queued_ >= slots_.size() || first_queued_ > last_) return kNone;
    if (engines_ == 1) return first_queued_;
    const size_t end = std::min({slots_.size(), last_ == kNone ? kNone : last_ + 1,
                                 first_queued_ + kLookAheadPerEngine * engines_});
    size_t heaviest = first_queued_;
    double most = -1;
    for (size_t j = first_queued_; j < end; ++j) {
      if (slots_[j].state != Slot::State::kQueued) continue;
      const double seconds = expected_.Seconds(ExtensionOf(inputs_.files[j].path), sizes_[j]);
      if (seconds > most) {
        most = seconds;
        heaviest = j;
      }
    }
    return heaviest;
  }

  void Convert(RunState& state, size_t i, PdfRoute route) {
    progress_.Begun();
    DocumentOutcome outcome;
    std::exception_ptr error;
    try {
      outcome = ConvertSource(state, inputs_.files[i].path, route);
    } catch (...) {
      error = std::current_exception();  // standard output failed: the run ends
    }
    watchdog_.End(i);
    // Its engine is free: the status counts it ended, as the engine left it
    // (a PDF that then cannot take its place is told as failed all the same).
    progress_.Ended(outcome.kind == DocumentOutcome::Kind::kDone, work_[i]);
    std::lock_guard<std::mutex> lock(mutex_);
    Slot& slot = slots_[i];
    expected_.Learn(ExtensionOf(inputs_.files[i].path), sizes_[i], outcome.seconds);
    if (slot.state == Slot::State::kStopped) {
      // Past its time: its turn ends the run, and its PDF is not wanted.
      if (outcome.staged && !outcome.pdf.empty()) platform::files().DiscardFile(outcome.pdf);
      return;
    }
    slot.outcome = std::move(outcome);
    slot.error = error;
    slot.state = Slot::State::kFinished;
    if (error) last_ = std::min(last_, i);
    changed_.notify_all();
  }

  /// The watchdog found document i past its time. The document in turn ends
  /// the run at once; a later one has its engine stopped, and the run ends
  /// at its turn (no document after it is begun).
  void Overdue(size_t i) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (i == in_turn_) {
      lock.unlock();
      AbandonRun(FailureCause::kTimeout);
    }
    Slot& slot = slots_[i];
    if (slot.state != Slot::State::kBegun) return;
    slot.state = Slot::State::kStopped;
    platform::engines().StopEngineOf(slot.worker);
    last_ = std::min(last_, i);
    changed_.notify_all();
  }

  /// Waits for document i and tells it; ends the run at its time-out.
  void TellTurnOf(size_t i) {
    std::unique_lock<std::mutex> lock(mutex_);
    Slot& slot = slots_[i];
    // Its settings are read before its progress text, as in a batch of one
    // engine: an error there ends the run before the text.
    executor_->WaitUntil(lock, [&] { return slot.state != Slot::State::kQueued; });
    if (slot.settings_error) std::rethrow_exception(slot.settings_error);
    lock.unlock();
    const std::string& path = inputs_.files[i].path;
    TellTurn(path, slot.begun);
    lock.lock();
    in_turn_ = i;
    executor_->WaitUntil(lock, [&] {
      return slot.state == Slot::State::kFinished || slot.state == Slot::State::kStopped;
    });
    if (slot.state == Slot::State::kStopped) {
      lock.unlock();
      AbandonRun(FailureCause::kTimeout);
    }
    if (slot.error) std::rethrow_exception(slot.error);
    DocumentOutcome outcome = std::move(slot.outcome);
    // Naming and placing the PDF is part of the document, under its
    // deadline: the one it began with while that runs, else as long again
    // from now, as it waited for its turn.
    if (slot.deadline) {
      const Clock::time_point now = Clock::now();
      watchdog_.Watch(i, *slot.deadline > now ? *slot.deadline : now + (*slot.deadline - slot.begun));
    }
    lock.unlock();
    TellDocument(run_, path, std::move(outcome), ConversionMode::kBatch);
    watchdog_.End(i);
    lock.lock();
    in_turn_ = kNone;
  }

  RunState& run_;
  const BatchInputs inputs_;
  const int engines_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;
  const std::vector<int64_t> sizes_;
  const std::vector<double> work_;
  BatchProgress progress_;
  ExpectedWork expected_;
  /// No document before this one is still to begin.
  size_t first_queued_ = 0;
  /// No document after this one is begun: the run ends there at the latest.
  size_t last_ = kNone;
  /// The document whose progress text is out and whose lines are not.
  size_t in_turn_ = kNone;
  /// Every document has been told, or the run ends: no worker takes another.
  bool over_ = false;
  /// The document the main thread began as a worker and has yet to convert.
  size_t taken_here_ = kNone;
  /// After the members that its calls use: it goes before them.
  Watchdog watchdog_{[this](size_t i) { Overdue(i); }};
  std::unique_ptr<Executor> executor_;
};

}  // namespace

void ConvertBatch(RunState& run, int engines) {
  Batch batch(run, engines);
  batch.Run();
}

}  // namespace mk
