// Reading a PDF back through qpdf. qpdf repairs what it can by default (it
// rebuilds a cross-reference table that misses its objects from the objects
// it finds), which would take a damaged PDF for a whole one: repair is off
// here, and any warning, which qpdf gives where it had to make do, counts
// against the PDF. qpdf also reads a PDF cut short after its "startxref":
// the envelope's check of the end catches that.
#include "formats/pdf_facts.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QUtil.hh>

#include <algorithm>
#include <vector>

namespace mk::platform {
namespace {

enum class Outcome { kRead, kLocked, kBroken };

/// The password as given, then the encodings the office may have made of it
/// for the PDF's key (older encryption takes PDFDocEncoding, not UTF-8).
std::vector<std::string> PasswordCandidates(const std::string& password) {
  std::vector<std::string> candidates = QUtil::possible_repaired_encodings(password);
  std::string pdf_doc;
  if (QUtil::utf8_to_pdf_doc(password, pdf_doc)) candidates.push_back(pdf_doc);
  std::vector<std::string> distinct;
  for (const std::string& candidate : candidates) {
    if (std::find(distinct.begin(), distinct.end(), candidate) == distinct.end()) {
      distinct.push_back(candidate);
    }
  }
  return distinct;
}

Outcome ReadPages(const std::string& path, const std::string& password, int* pages) {
  try {
    QPDF pdf;
    auto logger = QPDFLogger::create();
    logger->setInfo(logger->discard());
    logger->setWarn(logger->discard());
    logger->setError(logger->discard());
    pdf.setLogger(logger);
    pdf.setSuppressWarnings(true);
    pdf.setAttemptRecovery(false);
    pdf.processFile(path.c_str(), password.c_str());
    auto all = QPDFPageDocumentHelper(pdf).getAllPages();
    for (auto& page : all) {
      if (!page.getObjectHandle().isDictionary()) return Outcome::kBroken;
    }
    if (pdf.anyWarnings()) return Outcome::kBroken;
    *pages = static_cast<int>(all.size());
    return Outcome::kRead;
  } catch (const QPDFExc& error) {
    return error.getErrorCode() == qpdf_e_password ? Outcome::kLocked : Outcome::kBroken;
  } catch (...) {
    return Outcome::kBroken;
  }
}

}  // namespace

PdfFacts ReadPdfFacts(const std::string& path, const std::string& open_password) {
  PdfFacts facts = ReadPdfEnvelope(path);
  if (!facts.readable) return facts;
  Outcome outcome = Outcome::kLocked;
  for (const std::string& password : PasswordCandidates(open_password)) {
    outcome = ReadPages(path, password, &facts.pages);
    if (outcome != Outcome::kLocked) break;
  }
  // qpdf asks for the password only after it has read the cross-reference
  // table and the trailer: a locked PDF is whole as far as can be told.
  facts.readable = outcome != Outcome::kBroken;
  return facts;
}

}  // namespace mk::platform
