/*
 * Turns a DocumentOutcome into the failure line its standard output prints and the cause its
 * record names. Both functions switch on kind, and only kFailed falls through to use the outcome's
 * own message or cause.
 */
#include "app/document_outcome.h"

#include "app/messages.h"

namespace mk {

std::string FailureLine(const DocumentOutcome& outcome) {
  switch (outcome.kind) {
    case DocumentOutcome::Kind::kDone:
      return "";
    case DocumentOutcome::Kind::kMissing:
      return CauseText(FailureCause::kMissing);
    case DocumentOutcome::Kind::kUnsupported:
      // An unsupported source with no extension gets the generic line, because there is no
      // extension to name in the cause text.
      if (outcome.extension.empty()) return messages::kNoExtension;
      return CauseText(FailureCause::kUnsupported, outcome.extension);
    case DocumentOutcome::Kind::kFailed:
      break;
  }
  // A failed outcome with an empty message prints nothing, not a bare "Error: ".
  return outcome.message.empty() ? std::string() : messages::kErrorPrefix + outcome.message;
}

FailureCause CauseOf(const DocumentOutcome& outcome) {
  switch (outcome.kind) {
    case DocumentOutcome::Kind::kDone:
      return FailureCause::kNone;
    case DocumentOutcome::Kind::kMissing:
      return FailureCause::kMissing;
    case DocumentOutcome::Kind::kUnsupported:
      return FailureCause::kUnsupported;
    case DocumentOutcome::Kind::kFailed:
      break;
  }
  // A failed outcome whose step recorded no cause is counted as an office error.
  return outcome.cause == FailureCause::kNone ? FailureCause::kOfficeError : outcome.cause;
}

}  // namespace mk
