// The texts of the causes that the POSIX automation server finds for a
// document that gives no document or no PDF, around the path they name: the
// bridge reports them, the record of a run tells its causes by them.
#pragma once

#include <string_view>

namespace mk::platform {

struct FailureText {
  const char* before;
  const char* after;
};

inline constexpr FailureText kDocumentEmpty{"The document ", " is empty."};
inline constexpr FailureText kDocumentDamaged{
    "The document ", " is damaged or not a document of the type its name says."};
inline constexpr FailureText kDocumentProtected{"The document ", " is protected by a password."};
inline constexpr FailureText kDocumentUnreadable{"The document ",
                                                 " cannot be read (no permission to read it)."};

/// Where the office engine writes (its profile, a document's parts, the PDF
/// before it is placed) is full or fails. What follows: the folder and the
/// system's text, "/tmp: No space left on device".
inline constexpr const char* kCannotWriteFilesIn = "cannot write its files in ";
inline constexpr FailureText kEngineCannotWrite{"The office engine cannot write its files in ",
                                                "."};
static_assert(std::string_view(kEngineCannotWrite.before).find(kCannotWriteFilesIn) !=
              std::string_view::npos);

}  // namespace mk::platform
