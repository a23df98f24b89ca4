// The texts of the causes that the POSIX automation server finds for a
// document that gives no document, around the path they name: the bridge
// reports them, the record of a run tells its causes by them.
#pragma once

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

}  // namespace mk::platform
