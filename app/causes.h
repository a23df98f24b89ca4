// Why a document failed, as a value: the one table of the causes, the words
// the record names them by, and the codes of the failures that carry them.
#pragma once

#include <cstdint>

namespace mk {

/// Why a document failed: one word in the record's "cause", from this fixed
/// list. kNone is the cause of a document that was done.
enum class FailureCause {
  kNone,
  kEmpty,        ///< "empty": the source is an empty file
  kDamaged,      ///< "damaged": damaged, or not of the type its name says
  kPassword,     ///< "password": protected by a password
  kUnreadable,   ///< "unreadable": no permission to read the source
  kMissing,      ///< "missing": no such file ("Sourcefile empty, not exists ...")
  kUnsupported,  ///< "unsupported": no extension, or one of no supported type
  kTimeout,      ///< "timeout": the watchdog's time-out cut it
  kInterrupted,  ///< "interrupted": Ctrl+C (or another stop of the run) cut it
  kCrash,        ///< "crash": the engine died during it, a retry included
  kMemory,       ///< "memory": the system killed its engine for lack of memory
  kOfficeError,  ///< "office-error": the office raised an error or a call to it failed
  kEngine,       ///< "engine": no engine could be started or reached
  kNotLoaded,    ///< "not-loaded": the office gave no document and named no reason
  kNotWritten,   ///< "not-written": the office's store left no PDF
  kNotWhole,     ///< "not-whole": the PDF written does not read back whole
  kNotPlaced,    ///< "not-placed": the PDF could not be moved into its place
  kNoSpace,      ///< "no-space": where the engine writes is full or fails
};

/// The word of cause in the record; "" for kNone.
const char* CauseName(FailureCause cause);

/// The cause that the code of an error names (Error::Code(): a failed
/// automation call's status, or the code of the exception the server
/// raised); kOfficeError for any other code, the office's own exceptions
/// being open-ended.
FailureCause CauseOfCode(int32_t code);

}  // namespace mk
