// A small PDF made in the test itself, with a correct cross-reference table,
// for code that reads PDFs back.
#pragma once

#include <string>

namespace mk::testing {

/// A whole PDF 1.4 of pages empty A4 pages (pages >= 1), ending in "%%EOF\n".
std::string TinyPdf(int pages);

}  // namespace mk::testing
