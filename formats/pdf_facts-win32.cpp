// The Windows build has no PDF library: a PDF counts as whole when its
// envelope is, and its pages are unknown.
#include "formats/pdf_facts.h"

namespace mk::platform {

PdfFacts ReadPdfFacts(const std::string& path, const std::string& open_password) {
  (void)open_password;
  return ReadPdfEnvelope(path);
}

}  // namespace mk::platform
