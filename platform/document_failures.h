// The failures that the POSIX automation server finds for a document that
// gives no document or no PDF: the code of the automation exception that
// reports each (in the range that COM leaves to an interface's own codes),
// and its text around the path it names. The bridge raises them; the run
// tells the cause of a failure by its code.
#pragma once

#include <cstdint>
#include <string_view>

namespace mk::platform {

struct FailureText {
  int32_t code;
  const char* before;
  const char* after;
};

inline constexpr FailureText kDocumentEmpty{static_cast<int32_t>(0x80040201), "The document ",
                                            " is empty."};
inline constexpr FailureText kDocumentDamaged{
    static_cast<int32_t>(0x80040202), "The document ",
    " is damaged or not a document of the type its name says."};
inline constexpr FailureText kDocumentProtected{static_cast<int32_t>(0x80040203), "The document ",
                                                " is protected by a password."};
inline constexpr FailureText kDocumentUnreadable{static_cast<int32_t>(0x80040204), "The document ",
                                                 " cannot be read (no permission to read it)."};
/// The store left no new PDF behind.
inline constexpr FailureText kPdfNotWritten{static_cast<int32_t>(0x80040205), "The PDF file ",
                                            " was not written."};

/// Where the office engine writes (its profile, a document's parts, the PDF
/// before it is placed) is full or fails. What follows: the folder and the
/// system's text, "/tmp: No space left on device".
inline constexpr const char* kCannotWriteFilesIn = "cannot write its files in ";
inline constexpr FailureText kEngineCannotWrite{static_cast<int32_t>(0x80040206),
                                                "The office engine cannot write its files in ", "."};
static_assert(std::string_view(kEngineCannotWrite.before).find(kCannotWriteFilesIn) !=
              std::string_view::npos);

}  // namespace mk::platform
