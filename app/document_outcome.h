// What became of one document: what its lines on standard output told and
// its record holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/causes.h"
#include "formats/font_substitution.h"

namespace mk {

enum class ConversionMode { kSingleFile, kBatch };

/// What became of one document, as its lines on standard output tell it.
struct DocumentOutcome {
  enum class Kind { kMissing, kUnsupported, kFailed, kDone };
  Kind kind = Kind::kFailed;
  /// kUnsupported: the extension that is not supported.
  std::string extension;
  /// kFailed: the text of the Error line, after "Error: ".
  std::string message;
  /// kFailed: a line of English after the Error line, when the platform
  /// can tell why the office could not be reached.
  std::string why;
  /// kDone: where the PDF is. kFailed: the name it was to have, if one was
  /// chosen.
  std::string pdf;
  /// kFailed: the office wrote no PDF. A staged document's message names
  /// the PDF only once its name is chosen, at its turn.
  bool pdf_not_written = false;
  /// The PDF, if any, is in a folder of the run's own, not in its place.
  bool staged = false;
  /// The engine died during the document (the last attempt's).
  bool engine_died = false;
  /// 1, or 2 when the document was tried again after its engine died.
  int attempts = 1;
  /// The time the document's conversion took, its attempts together.
  double seconds = 0;
  /// kFailed: why, as the step that failed knows it.
  FailureCause cause = FailureCause::kNone;
  /// kDone: the PDF's pages and bytes as read back; -1 when unknown.
  int pages = -1;
  int64_t bytes = -1;
  /// kDone: the fonts the office put in place of those the document asks
  /// for; none where the server cannot tell.
  std::optional<std::vector<FontSubstitution>> fonts;
};

/// The line that tells how a document that was not done failed, as its
/// lines on standard output print it ("Error: " and the message, the line of
/// a missing source or of an unsupported type); empty for one that was done
/// or whose lines say nothing.
std::string FailureLine(const DocumentOutcome& outcome);

/// The cause of the document's failure, as its record names it; kNone for
/// one that was done.
FailureCause CauseOf(const DocumentOutcome& outcome);

}  // namespace mk
