// What a run tells scripts: the record of every document (--report=FILE) and
// an exit status that says how the run went (--exit-status). Without these
// options nothing of it shows: the console and the exit codes are the
// tool's own.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "app/document_outcome.h"
#include "app/report.h"

namespace mk::run_record {

/// The options of this tool's own that come before the positional
/// arguments.
struct Options {
  std::string report_path;   ///< --report=FILE; empty without
  bool exit_status = false;  ///< --exit-status
};

/// The exit statuses of --exit-status.
constexpr int kAllConverted = 0;
constexpr int kStopped = 1;
constexpr int kSomeFailed = 2;
constexpr int kCutShort = 3;
constexpr int kNothingMatched = 4;

/// Begins the record of the run: creates the report file when one is asked
/// for, and makes a time-out or Ctrl+C finish the record. False, with an
/// English sentence in *error, when the report file cannot be created.
bool Begin(const Options& options, std::string* error);

/// The progress text of the document at source has been printed. began:
/// when its conversion began, for the time of a document that the run's
/// end cuts.
void NoteTurn(const std::string& source,
              std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now());

/// The lines of the document at source have been printed: its record. A
/// document told after the run was cut short is left to Abandon, which
/// records it as the one in turn.
void RecordDocument(const std::string& source, const DocumentOutcome& outcome);

/// The preview of the document whose record went to run_view::Tell with
/// ticket: its path, or none (empty) and why (error, for a done document).
/// Its line waits for this with --previews; the lines keep their order.
void NotePreview(int ticket, const std::string& preview, const std::string& error);

/// True once a line of the record could not be written whole (a full disk,
/// an I/O error), with the English sentence that says so in *error: the run
/// ends after the document in hand, since a record with a line missing
/// would tell less than the run did. No later line is written.
bool Broken(std::string* error = nullptr);

/// The batch's source matched no document.
void NoteNothingMatched();

/// The run is over: writes the closing record and gives the exit code,
/// code, the run's own, unless --exit-status asks for how the run went.
/// stopped is true when the run ended before its documents, on one of the
/// tool's own stops (a missing source, destination or settings file), a bad
/// argument or an error.
int Finish(int code, bool stopped);

/// For a run cut short by cause (kTimeout, or kInterrupted) with message,
/// its last line: records the document whose turn it was and the run's end,
/// and gives the exit code (kStopped, after a line on standard error, when
/// the record broke). Takes no lock of the run: the main thread may be held
/// anywhere.
int Abandon(FailureCause cause, std::string_view message);

}  // namespace mk::run_record
