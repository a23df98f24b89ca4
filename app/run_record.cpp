#include "app/run_record.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>

#include "app/messages.h"
#include "app/run_view.h"
#include "formats/pdf_facts.h"
#include "platform/console.h"
#include "platform/services.h"
#include "supervision/abandon_run.h"

namespace mk::run_record {
namespace {

using Clock = std::chrono::steady_clock;

// Written by the main thread, read by a thread that cuts the run short: the
// report file once made, and counts and the document in turn as atomics.
struct Record {
  bool exit_status = false;
  std::unique_ptr<ReportFile> report;
  Clock::time_point start = Clock::now();
  std::atomic<int> documents{0};
  std::atomic<int> done{0};
  std::atomic<int> failed{0};
  std::atomic<bool> nothing_matched{false};
  /// The source whose progress text is out and whose result is not
  /// recorded, empty when none, and when it began. Under writing.
  std::string in_turn;
  Clock::time_point in_turn_began;
  std::atomic<bool> closed{false};
  /// A line could not be written: broken_text says so once broken is set.
  std::atomic<bool> breaking{false};
  std::atomic<bool> broken{false};
  std::string broken_text;
  /// With previews, the lines that wait for a preview and those after them,
  /// in source order. Under writing.
  struct Waiting {
    int ticket;
    bool ready;
    DocumentRecord line;
  };
  std::deque<Waiting> waiting;
  int tickets = 0;
  /// Held while a line is written, so that no document's line goes after
  /// the closing one: a run is cut short by a thread of its own, never
  /// inside a write.
  std::mutex writing;
};

// Never destroyed: a thread that cuts the run short may still use it while
// the process ends.
Record& TheRecord() {
  static auto* record = new Record;
  return *record;
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

/// The lines that tell a failure, as printed.
std::string MessageOf(const DocumentOutcome& outcome) {
  const std::string line = FailureLine(outcome);
  return line.empty() || outcome.why.empty() ? line : line + "\n" + outcome.why;
}

/// Writes record's line, and notes the first line that could not be written.
template <typename Line>
void Write(Record& record, const Line& line) {
  std::string error;
  if (record.report->Write(line, &error) || record.breaking.exchange(true)) return;
  record.broken_text = error;
  record.broken = true;
}

/// Under writing: writes the waiting lines from the first on, as far as
/// they are ready; with all, every one, the missing previews said to be so.
void WriteWaiting(Record& record, bool all = false) {
  while (!record.waiting.empty() && (all || record.waiting.front().ready)) {
    Record::Waiting& first = record.waiting.front();
    if (!first.ready) first.line.preview_error = "the run ended before it was made";
    if (record.report && !record.closed) Write(record, first.line);
    record.waiting.pop_front();
  }
}

void WriteRunRecord(RunEnd ended) {
  Record& record = TheRecord();
  std::lock_guard<std::mutex> lock(record.writing);
  if (record.closed || !record.report) {
    record.closed = true;
    return;
  }
  WriteWaiting(record, true);
  record.closed = true;
  RunRecord run;
  run.documents = record.documents;
  run.done = record.done;
  run.failed = record.failed;
  run.seconds = SecondsSince(record.start);
  run.ended = ended;
  Write(record, run);
}

/// A message of the supervision as one line: it is printed after a line
/// break of its own.
std::string WithoutLineBreaks(std::string_view message) {
  std::string line;
  for (char c : message) {
    if (c != '\r' && c != '\n') line.push_back(c);
  }
  return line;
}

}  // namespace

bool Begin(const Options& options, std::string* error) {
  Record& record = TheRecord();
  // A process runs once; the tests that run it in-process more often begin
  // each run with a record of its own.
  {
    std::lock_guard<std::mutex> lock(record.writing);
    record.report.reset();
    record.documents = record.done = record.failed = 0;
    record.nothing_matched = record.closed = record.breaking = record.broken = false;
    record.in_turn.clear();
    record.waiting.clear();
  }
  record.exit_status = options.exit_status;
  record.start = Clock::now();
  if (!options.report_path.empty()) {
    record.report = ReportFile::Create(options.report_path, error);
    if (!record.report) return false;
  }
  SetAbandonHook(&Abandon);
  return true;
}

void NoteTurn(const std::string& source, Clock::time_point began) {
  Record& record = TheRecord();
  std::lock_guard<std::mutex> lock(record.writing);
  // A progress text after the last line went nowhere: the document whose
  // text was out when the run was cut short stays the one in turn.
  if (platform::console().Closed()) return;
  record.in_turn = source;
  record.in_turn_began = began;
}

void RecordDocument(const std::string& source, const DocumentOutcome& outcome) {
  Record& record = TheRecord();
  std::unique_lock<std::mutex> lock(record.writing);
  // Lines told after the last line went nowhere: the document is still the
  // one in turn for Abandon to record.
  if (record.closed || platform::console().Closed()) return;
  record.in_turn.clear();
  // A document whose lines say nothing (no connection came about) has no
  // result to record.
  if (outcome.kind == DocumentOutcome::Kind::kFailed && outcome.message.empty()) return;
  const bool done = outcome.kind == DocumentOutcome::Kind::kDone;
  ++record.documents;
  ++(done ? record.done : record.failed);
  if (!record.report && !run_view::Active()) return;
  DocumentRecord line;
  line.source = source;
  line.pdf = done ? outcome.pdf : "";
  line.done = done;
  line.cause = CauseOf(outcome);
  line.message = MessageOf(outcome);
  if (done) {
    if (outcome.pages >= 0) line.pages = outcome.pages;
    if (outcome.bytes >= 0) line.bytes = outcome.bytes;
    line.fonts = outcome.fonts;
  }
  line.seconds = outcome.seconds;
  line.attempts = outcome.attempts;
  const int ticket = record.tickets++;
  // With previews a done document's line waits for its preview, and every
  // line after it waits too.
  const bool waits = run_view::PreviewsInRecord() && done && !line.pdf.empty();
  if (run_view::PreviewsInRecord()) line.preview = "";
  run_view::Tell(line, ticket);
  if (record.report && !waits && record.waiting.empty()) {
    Write(record, line);
  } else if (record.report) {
    record.waiting.push_back({ticket, !waits, std::move(line)});
  }
  lock.unlock();
  run_view::AwaitRoom();
}

void NotePreview(int ticket, const std::string& preview, const std::string& error) {
  Record& record = TheRecord();
  std::lock_guard<std::mutex> lock(record.writing);
  for (Record::Waiting& waiting : record.waiting) {
    if (waiting.ticket != ticket) continue;
    waiting.line.preview = preview;
    waiting.line.preview_error = preview.empty() ? error : "";
    waiting.ready = true;
    break;
  }
  WriteWaiting(record);
}

bool Broken(std::string* error) {
  Record& record = TheRecord();
  if (!record.broken) return false;
  if (error) *error = record.broken_text;
  return true;
}

void NoteNothingMatched() { TheRecord().nothing_matched = true; }

int Finish(int code, bool stopped) {
  Record& record = TheRecord();
  const RunEnd ended = code != 0 || stopped ? RunEnd::kError : RunEnd::kFinished;
  WriteRunRecord(ended);
  // A sheet whose last version could not be written ends the run as a
  // record that could not be.
  std::string sheet_error;
  if (!run_view::Close(ended, SecondsSince(record.start), &sheet_error)) {
    platform::console().FlushQuietly();
    platform::console().WriteError("mk: " + sheet_error + "\r\n");
    code = 1;
  }
  const bool error = code != 0;
  if (!record.exit_status) return code;
  if (error || stopped) return kStopped;
  if (record.nothing_matched) return kNothingMatched;
  return record.failed > 0 ? kSomeFailed : kAllConverted;
}

int Abandon(FailureCause cause, std::string_view message) {
  Record& record = TheRecord();
  const bool timeout = cause == FailureCause::kTimeout;
  std::unique_lock<std::mutex> lock(record.writing);
  DocumentRecord line;
  line.source = std::move(record.in_turn);
  record.in_turn.clear();
  if (!line.source.empty()) {
    line.cause = cause;
    line.message = WithoutLineBreaks(message);
    line.seconds = SecondsSince(record.in_turn_began);
    if (run_view::PreviewsInRecord()) line.preview = "";
    ++record.documents;
    ++record.failed;
  }
  // The lines that wait for their previews go first, without them.
  if (record.report && !record.closed) {
    WriteWaiting(record, true);
    if (!line.source.empty()) Write(record, line);
  }
  lock.unlock();
  const RunEnd ended = timeout ? RunEnd::kTimeout : RunEnd::kInterrupted;
  WriteRunRecord(ended);
  run_view::Abandon(line, ended, SecondsSince(record.start));
  std::string error;
  if (Broken(&error)) {
    platform::console().WriteError("mk: " + error + "\r\n");
    return record.exit_status ? kStopped : 0;
  }
  return record.exit_status ? kCutShort : 0;
}

}  // namespace mk::run_record
