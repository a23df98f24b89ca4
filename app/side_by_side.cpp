// A batch on several office engines at once, told as one engine tells it.
//
// Worker threads take the documents in source order, each with a connection
// of its own, and write each PDF into a folder of the run's own. The main
// thread alone speaks: it prints a document's progress text when the
// document is the first one not yet printed, waits for its result, chooses
// its PDF's name then (so that a document that failed takes no name from a
// later one), moves the PDF into its place, and only then prints "...done.".
// What was printed is always what the destination holds.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/messages.h"
#include "app/run.h"
#include "app/run_record.h"
#include "platform/automation.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/services.h"
#include "settings/settings_keys.h"
#include "supervision/abandon_run.h"
#include "supervision/messages.h"
#include "supervision/watchdog.h"

namespace mk {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kNone = std::numeric_limits<size_t>::max();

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
  bool has_deadline = false;
  Clock::time_point began;
  Clock::time_point deadline;
  std::thread::id worker;
  DocumentOutcome outcome;
};

class SideBySide {
 public:
  SideBySide(RunState& run, int engines) : run_(run), slots_(run.FileList.size()) {
    for (int i = 0; i < engines; ++i) workers_.emplace_back(&SideBySide::Work, this);
  }

  /// Stops the engines that still convert and lets the workers go.
  ~SideBySide() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      last_ = 0;
      over_ = true;
      for (Slot& slot : slots_) {
        if (slot.state == Slot::State::kBegun) platform::objects().StopEngineOf(slot.worker);
      }
      changed_.notify_all();
    }
    for (std::thread& worker : workers_) worker.join();
  }

  void Report() {
    for (size_t i = 0; i < slots_.size() && !run_record::Broken(); ++i) ReportTurn(i);
  }

 private:
  /// A worker: takes the next document while any is left before the last
  /// one the run may reach, and converts it with its own connection.
  void Work() {
    RunState state;
    state.DestinationPath = run_.DestinationPath;
    state.RecursiveParam = run_.RecursiveParam;
    state.OverwriteParam = run_.OverwriteParam;
    state.IniFileName = run_.IniFileName;
    state.IniFile.Create(run_.IniFileName);
    state.Connection = std::make_unique<TOOoWriter>();
    for (size_t i = Take(); i != kNone; i = Take()) Convert(state, i);
    // The PDFs wait in folders that go with the engines' use: it ends when
    // every PDF has been given its place.
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return over_; });
    }
    // As the run's own clean-up: the filter data may hold the office's
    // objects, and goes before the connection.
    try {
      state.Connection->CloseDocument();
      state.Connection->Disconnect();
    } catch (...) {
    }
    state.FilterData.Clear();
    state.Connection.reset();
  }

  size_t Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (next_ >= slots_.size() || next_ > last_) return kNone;
    return next_++;
  }

  /// The settings that a batch reads before each document, then the
  /// document. Its time is counted from here.
  void Convert(RunState& state, size_t i) {
    const std::string& path = run_.FileList[i].path;
    bool timed = false;
    uint32_t timeout_ms = 0;
    try {
      ChooseEngineUse(state);
      timed = TimeoutActivated(state);
      if (timed) timeout_ms = WatchdogTimeoutMs(&state.IniFile);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      slots_[i].settings_error = std::current_exception();
      slots_[i].state = Slot::State::kFinished;
      if (i < last_) last_ = i;
      changed_.notify_all();
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      Slot& slot = slots_[i];
      slot.state = Slot::State::kBegun;
      slot.worker = std::this_thread::get_id();
      slot.has_deadline = timed;
      slot.began = Clock::now();
      slot.deadline = slot.began + std::chrono::milliseconds(timeout_ms);
      changed_.notify_all();
    }
    DocumentOutcome outcome;
    std::exception_ptr error;
    try {
      outcome = ConvertSource(state, path, PdfRoute::kStaged);
    } catch (...) {
      error = std::current_exception();  // standard output failed: the run ends
    }
    std::lock_guard<std::mutex> lock(mutex_);
    Slot& slot = slots_[i];
    if (slot.state == Slot::State::kStopped) {
      // Past its time: its turn ends the run, and its PDF is not wanted.
      if (outcome.staged) platform::files().DiscardFile(outcome.pdf);
      return;
    }
    slot.outcome = std::move(outcome);
    slot.error = error;
    slot.state = Slot::State::kFinished;
    if (error && i < last_) last_ = i;
    changed_.notify_all();
  }

  /// Stops, under the lock, the engines of the documents after the one
  /// whose turn it is that have outlived their time; the run would end at
  /// the first of them, so none after it is begun. The earliest deadline of
  /// the documents still converting.
  Clock::time_point StopOverdue(size_t turn) {
    const Clock::time_point now = Clock::now();
    // A bounded wait: a wait until the end of time overflows in some
    // libraries' conversions.
    Clock::time_point next = now + std::chrono::seconds(1);
    for (size_t j = turn + 1; j < slots_.size() && j <= last_; ++j) {
      Slot& slot = slots_[j];
      if (slot.state != Slot::State::kBegun || !slot.has_deadline) continue;
      if (slot.deadline <= now) {
        slot.state = Slot::State::kStopped;
        platform::objects().StopEngineOf(slot.worker);
        last_ = j;
      } else if (slot.deadline < next) {
        next = slot.deadline;
      }
    }
    return next;
  }

  /// Waits for document i and tells its result; ends the run at its time-out.
  void ReportTurn(size_t i) {
    std::unique_lock<std::mutex> lock(mutex_);
    Slot& slot = slots_[i];
    // Its settings are read before its progress text, as in a batch of one
    // engine: an error there ends the run before the text.
    while (slot.state == Slot::State::kQueued) {
      changed_.wait_until(lock, StopOverdue(i));
    }
    if (slot.settings_error) std::rethrow_exception(slot.settings_error);
    lock.unlock();
    const std::string& path = run_.FileList[i].path;
    platform::Console& out = platform::console();
    out.WriteAndFlush(messages::kConvertPrefix + out.ShownName(path) + messages::kConvertSuffix);
    run_record::NoteTurn(path, slot.began);
    lock.lock();
    for (;;) {
      if (slot.state == Slot::State::kFinished) break;
      const Clock::time_point now = Clock::now();
      if (slot.state == Slot::State::kStopped || (slot.has_deadline && slot.deadline <= now)) {
        lock.unlock();
        AbandonRun(supervision_messages::kTimeoutReached);
      }
      Clock::time_point wake = StopOverdue(i);
      if (slot.has_deadline && slot.deadline < wake) wake = slot.deadline;
      changed_.wait_until(lock, wake);
    }
    DocumentOutcome outcome = std::move(slot.outcome);
    std::exception_ptr error = slot.error;
    lock.unlock();
    if (error) std::rethrow_exception(error);
    run_record::RecordDocument(path, TellStaged(run_, path, std::move(outcome), ConversionMode::kBatch));
  }

  RunState& run_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;
  size_t next_ = 0;
  /// No document after this one is begun: the run ends there at the latest.
  size_t last_ = kNone;
  /// Every document has been told, or the run ends: the workers may go.
  bool over_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace

void ConvertBatchSideBySide(RunState& run, int engines) {
  SideBySide batch(run, engines);
  batch.Report();
}

}  // namespace mk
