#include "app/causes.h"

#include "platform/automation.h"
#include "platform/document_failures.h"

namespace mk {
namespace {

constexpr int32_t kNoCode = 0;

/// Every cause: its word, and the code of the failure that names it where
/// one does (the others are known where they arise).
const struct {
  FailureCause cause;
  const char* word;
  int32_t code;
} kCauses[] = {
    {FailureCause::kNone, "", kNoCode},
    {FailureCause::kEmpty, "empty", platform::kDocumentEmpty.code},
    {FailureCause::kDamaged, "damaged", platform::kDocumentDamaged.code},
    {FailureCause::kPassword, "password", platform::kDocumentProtected.code},
    {FailureCause::kUnreadable, "unreadable", platform::kDocumentUnreadable.code},
    {FailureCause::kMissing, "missing", kNoCode},
    {FailureCause::kUnsupported, "unsupported", kNoCode},
    {FailureCause::kTimeout, "timeout", kNoCode},
    {FailureCause::kInterrupted, "interrupted", kNoCode},
    // RPC_E_DISCONNECTED: the server's end of the call is gone.
    {FailureCause::kCrash, "crash", automation::kRpcDisconnected},
    {FailureCause::kMemory, "memory", kNoCode},
    {FailureCause::kOfficeError, "office-error", kNoCode},
    {FailureCause::kEngine, "engine", kNoCode},
    {FailureCause::kNotLoaded, "not-loaded", kNoCode},
    {FailureCause::kNotWritten, "not-written", platform::kPdfNotWritten.code},
    {FailureCause::kNotWhole, "not-whole", kNoCode},
    {FailureCause::kNotPlaced, "not-placed", kNoCode},
    {FailureCause::kNoSpace, "no-space", platform::kEngineCannotWrite.code},
};

}  // namespace

const char* CauseName(FailureCause cause) {
  for (const auto& entry : kCauses) {
    if (entry.cause == cause) return entry.word;
  }
  return "";
}

FailureCause CauseOfCode(int32_t code) {
  for (const auto& entry : kCauses) {
    if (entry.code != kNoCode && entry.code == code) return entry.cause;
  }
  return FailureCause::kOfficeError;
}

}  // namespace mk
