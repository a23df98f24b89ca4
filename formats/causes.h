// Why a document failed, as a value: the one table of the causes. Each has
// the word that the record's "cause" names it by, the code of the automation
// exception that carries it where one does (in the range that COM leaves to
// an interface's own codes), the text of its Error line around the path it
// names, and the English line printed below that line, where there is one.
// The bridge raises the codes with their texts, the run tells the cause of a
// failure by its code, and the console and the record print the texts.
#pragma once

#include <cstdint>
#include <string>

namespace mk {

/// What follows the engine in the texts of a full or failing folder where
/// the office engine writes: the folder and the system's text,
/// "/tmp: No space left on device".
#define MK_CANNOT_WRITE_FILES_IN "cannot write its files in "

/// The causes: MK_CAUSE(name, word, code, text, why). In a text or a why,
/// "%s" stands for the path it names (the extension, for an unsupported
/// type), a second "%s" for the system's reason; nullptr where the line is
/// another's (the office's exception, the system's text). Code 0: known
/// where it arises, not from a code.
#define MK_FAILURE_CAUSES(MK_CAUSE)                                                               \
  MK_CAUSE(kEmpty, "empty", 0x80040201, "The document %s is empty.", nullptr)                     \
  MK_CAUSE(kDamaged, "damaged", 0x80040202,                                                       \
           "The document %s is damaged or not a document of the type its name says.", nullptr)    \
  MK_CAUSE(kPassword, "password", 0x80040203, "The document %s is protected by a password.",      \
           nullptr)                                                                               \
  MK_CAUSE(kUnreadable, "unreadable", 0x80040204,                                                 \
           "The document %s cannot be read (no permission to read it).", nullptr)                 \
  MK_CAUSE(kMissing, "missing", 0, "Sourcefile empty, not exists or syntax error!", nullptr)      \
  MK_CAUSE(kUnsupported, "unsupported", 0,                                                        \
           "Information: The selected filetype >>%s<< is not a supported filetype.", nullptr)     \
  MK_CAUSE(kTimeout, "timeout", 0, "ERROR: Conversion Timeout reached! - mk terminates, now!",    \
           nullptr)                                                                               \
  MK_CAUSE(kInterrupted, "interrupted", 0,                                                        \
           "Conversion aborted! The progam will be terminated, please wait...", nullptr)          \
  /* RPC_E_DISCONNECTED: the server's end of the call is gone. */                                 \
  MK_CAUSE(kCrash, "crash", 0x80010108, nullptr,                                                  \
           "The office engine died while it converted the document, on a second try with a "      \
           "fresh engine too.")                                                                   \
  MK_CAUSE(kMemory, "memory", 0, nullptr,                                                         \
           "The system killed the office engine for lack of memory: fewer engines (Engines= in "  \
           "the settings file) or more memory for mk may help.")                                  \
  MK_CAUSE(kOfficeError, "office-error", 0, nullptr, nullptr)                                     \
  MK_CAUSE(kEngine, "engine", 0, nullptr, nullptr)                                                \
  MK_CAUSE(kNotLoaded, "not-loaded", 0, "The document %s could not be loaded.", nullptr)          \
  MK_CAUSE(kNotWritten, "not-written", 0x80040205, "The PDF file %s was not written.", nullptr)   \
  MK_CAUSE(kNotWhole, "not-whole", 0, "The PDF file %s is not whole: it cannot be read back.",    \
           nullptr)                                                                               \
  MK_CAUSE(kNotPlaced, "not-placed", 0, "The PDF file %s could not be put in its place: %s.",     \
           nullptr)                                                                               \
  MK_CAUSE(kNoSpace, "no-space", 0x80040206, "The office engine " MK_CANNOT_WRITE_FILES_IN "%s.", \
           "the office engine " MK_CANNOT_WRITE_FILES_IN "%s")

/// Why a document failed: one word in the record's "cause", from this fixed
/// list. kNone is the cause of a document that was done.
enum class FailureCause {
  kNone,
#define MK_CAUSE_NAME(name, word, code, text, why) name,
  MK_FAILURE_CAUSES(MK_CAUSE_NAME)
#undef MK_CAUSE_NAME
};

/// Every cause but kNone, in the table's order.
inline constexpr FailureCause kEveryCause[] = {
#define MK_CAUSE_VALUE(name, word, code, text, why) FailureCause::name,
    MK_FAILURE_CAUSES(MK_CAUSE_VALUE)
#undef MK_CAUSE_VALUE
};

/// The word of cause in the record; "" for kNone.
const char* CauseName(FailureCause cause);

/// The code of the automation exception that carries cause; 0 for a cause
/// that none carries.
constexpr int32_t CauseCode(FailureCause cause) {
  switch (cause) {
#define MK_CAUSE_CODE(name, word, code, text, why) \
  case FailureCause::name:                         \
    return static_cast<int32_t>(static_cast<uint32_t>(code));
    MK_FAILURE_CAUSES(MK_CAUSE_CODE)
#undef MK_CAUSE_CODE
    case FailureCause::kNone:
      break;
  }
  return 0;
}

/// The pattern of cause's text; null where the text is another's.
constexpr const char* CausePattern(FailureCause cause) {
  switch (cause) {
#define MK_CAUSE_PATTERN(name, word, code, text, why) \
  case FailureCause::name:                            \
    return text;
    MK_FAILURE_CAUSES(MK_CAUSE_PATTERN)
#undef MK_CAUSE_PATTERN
    case FailureCause::kNone:
      break;
  }
  return nullptr;
}

/// The pattern of the line below cause's Error line; null without one.
constexpr const char* CauseWhyPattern(FailureCause cause) {
  switch (cause) {
#define MK_CAUSE_WHY(name, word, code, text, why) \
  case FailureCause::name:                        \
    return why;
    MK_FAILURE_CAUSES(MK_CAUSE_WHY)
#undef MK_CAUSE_WHY
    case FailureCause::kNone:
      break;
  }
  return nullptr;
}

/// The text of cause with path (and reason, where it has a place for one)
/// in place of its "%s", each inserted as it is; "" where the text is
/// another's.
std::string CauseText(FailureCause cause, const std::string& path = "",
                      const std::string& reason = "");

/// The line below cause's Error line, with path in its place; "" without
/// one.
std::string CauseWhy(FailureCause cause, const std::string& path = "");

/// The cause that the code of an error names (Error::Code(): a failed
/// automation call's status, or the code of the exception the server
/// raised); kOfficeError for any other code, the office's own exceptions
/// being open-ended.
FailureCause CauseOfCode(int32_t code);

}  // namespace mk
