// What a written PDF says of itself, read back in this process: whether it
// is whole, how many pages it has, how large it is. Reading it back is what
// proves a conversion done: the office's store can leave a PDF cut short.
#pragma once

#include <cstdint>
#include <string>

namespace mk::platform {

struct PdfFacts {
  /// The file is a whole PDF: it begins and ends as a PDF does and, where
  /// this build reads PDFs, its cross-reference table and every page read
  /// back without repair. False for a missing, empty, cut or foreign file.
  bool readable = false;
  /// The number of pages; -1 when unknown: this build cannot read PDFs
  /// (Windows), or the PDF is encrypted and the password given does not
  /// open it.
  int pages = -1;
  /// The file's size in bytes; -1 when it cannot be examined.
  int64_t bytes = -1;
};

/// Reads the PDF at path. open_password is the password an encrypted PDF
/// opens with (the settings' document open password); an encrypted PDF that
/// it does not open is still readable when its structure reads, with pages
/// unknown. Never throws and never writes to standard output or error.
PdfFacts ReadPdfFacts(const std::string& path, const std::string& open_password = "");

/// The part of the check that needs no PDF library, shared by every build:
/// the file's size, and whether it starts with a PDF header (within its
/// first 1024 bytes, as readers allow) and ends with "%%EOF" and nothing
/// after it but white space. A PDF cut short lacks that end.
PdfFacts ReadPdfEnvelope(const std::string& path);

}  // namespace mk::platform
