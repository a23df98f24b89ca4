// The conversion step of one document: converting it, choosing its PDF's
// name, and telling what became of it.
#pragma once

#include <chrono>
#include <string>

#include "app/document_outcome.h"
#include "app/run_state.h"

namespace mk {

/// Where a document's PDF is written.
enum class PdfRoute {
  /// In its place: it gets its name as the document converts (claimed,
  /// unless overwrite is on).
  kInPlace,
  /// In a folder of the run's own (the automation server's), under the
  /// document's stem, for TellDocument to name and place; in its place where
  /// the server has no such folder.
  kStagedWherePossible,
  /// In a folder of the run's own; a document fails without one.
  kStaged,
};

/// Converts the document at path through run.Connection without writing to
/// standard output; the error of standard output (kOutputErrorClass) is the
/// one error that escapes. A document whose engine died during it is tried
/// once more, on a fresh engine.
DocumentOutcome ConvertSource(RunState& run, const std::string& path, PdfRoute route);

/// Writes the progress text of the document at path, whose turn it is and
/// which began at began.
void TellTurn(const std::string& path, std::chrono::steady_clock::time_point began);

/// Tells the outcome of the document at source, whose progress text is out,
/// on standard output and in the record. A staged PDF gets its name now, the
/// one a conversion in place would have given it, and its place with its
/// "...done.", as one step that an end of the run never splits: a PDF that
/// is not in its place is never told, nor recorded, as done. Gives the
/// outcome as told.
DocumentOutcome TellDocument(RunState& run, const std::string& source, DocumentOutcome outcome,
                             ConversionMode mode);

/// Writes the lines of source's outcome after the document's progress text.
void ReportOutcome(const std::string& source, const DocumentOutcome& outcome, ConversionMode mode);

/// The PDF's name for source in the run's output folder: a free one,
/// claimed, unless overwrite is on. Throws PdfNameFailed.
std::string ChoosePdfName(const RunState& run, const std::string& source);

/// Gives the claim on a PDF's name back when it goes out of scope: by then
/// the PDF holds the name, or none was written and another may.
class NameClaim {
 public:
  explicit NameClaim(const std::string& pdf) : pdf_(pdf) {}
  ~NameClaim();
  NameClaim(const NameClaim&) = delete;
  NameClaim& operator=(const NameClaim&) = delete;

 private:
  std::string pdf_;
};

/// Converts the document at path through run.Connection and tells the
/// outcome on standard output and in the record: its turn, the conversion
/// and its telling in one. Every error of the conversion is caught and
/// reported; only a failure to write to standard output escapes. Gives what
/// became of the document.
DocumentOutcome ConvertDocument(RunState& run, const std::string& path, ConversionMode mode);

}  // namespace mk
