// The record of a run (--report=FILE): JSON Lines, one object for each
// document that has a "Convert" line, written when its result is printed,
// then one closing {"run": ...} object. Each line reaches the file whole in
// one write, so that a run killed at any moment leaves only whole lines.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/causes.h"
#include "formats/font_substitution.h"

namespace mk::platform {
class RecordFile;
}

namespace mk {

/// The record of one document. Texts are as the console prints them: the
/// writer makes them UTF-8 (on Windows from the ANSI code page) and gives
/// the exact bytes of a path that is not UTF-8 in an extra "*_hex" field.
struct DocumentRecord {
  std::string source;                        ///< "source": the path as its "Convert" line prints it
  std::string pdf;                           ///< "pdf": the PDF's path as written; null when empty
  bool done = false;                         ///< "status": "done" or "failed"
  FailureCause cause = FailureCause::kNone;  ///< "cause": null when done
  /// "message": the lines that tell the failure, as printed and without
  /// their line ends, joined by "\n": "Error: ..." for the conversion
  /// step's failures, with the English line after it when there is one (why
  /// an engine could not start, or that it died); the console's own line for a
  /// missing source or an unsupported type; the supervision's message for a
  /// time-out or Ctrl+C, without the line break before it. Null when empty.
  std::string message;
  std::optional<int> pages;      ///< "pages" of the PDF; null when unknown
  std::optional<int64_t> bytes;  ///< "bytes" of the PDF; null when unknown
  double seconds = 0;            ///< "seconds": the document's own conversion time
  int attempts = 1;              ///< "attempts": tries on an engine (2 after a retry)
  /// "fonts": the substitutions; null when unknown (Windows, no document).
  std::optional<std::vector<FontSubstitution>> fonts;
  /// "preview", only when set (--previews): the preview's path; null when
  /// empty. "preview_error" beside it, when not empty: why a done document
  /// has none.
  std::optional<std::string> preview;
  std::string preview_error;
};

/// How a run ended, in the closing object's "ended".
enum class RunEnd {
  kFinished,     ///< "finished": every document had its turn
  kTimeout,      ///< "timeout": the watchdog's time-out cut the run
  kInterrupted,  ///< "interrupted": Ctrl+C, or SIGTERM or SIGHUP, cut it
  kError,        ///< "error": an error stopped it
};

/// The closing object: {"run": {"documents", "done", "failed", "seconds", "ended"}}.
struct RunRecord {
  int documents = 0;  ///< the documents that have a record
  int done = 0;
  int failed = 0;
  double seconds = 0;  ///< the whole run's time
  RunEnd ended = RunEnd::kFinished;
};

/// The JSON line of a record, its "\n" included. Never throws on any bytes:
/// what is not UTF-8 in a text becomes U+FFFD.
std::string ReportLine(const DocumentRecord& record);
std::string ReportLine(const RunRecord& record);

/// The report file of a run.
class ReportFile {
 public:
  /// Creates the file at path, or empties the one of the user's there (see
  /// platform::RecordFile for what is refused). Null when it cannot be
  /// created, with an English sentence in *error: "The report file PATH
  /// cannot be created: REASON." The run then stops before its first
  /// document.
  static std::unique_ptr<ReportFile> Create(const std::string& path, std::string* error);
  ~ReportFile();

  /// Appends the record's line in one write. False when it did not reach the
  /// file whole, with an English sentence in *error: "The report file PATH
  /// cannot be written: REASON." None of the line is then there, and no
  /// later line reaches the file. Takes no lock: the supervision's thread
  /// may write the last lines while the main thread is held.
  bool Write(const DocumentRecord& record, std::string* error = nullptr);
  bool Write(const RunRecord& record, std::string* error = nullptr);

 private:
  ReportFile(std::string path, std::unique_ptr<platform::RecordFile> file);
  bool WriteLine(const std::string& line, std::string* error);
  std::string path_;
  std::unique_ptr<platform::RecordFile> file_;
};

}  // namespace mk
