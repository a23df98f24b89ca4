/*
 * Checks ReadPdfFacts in the build that links qpdf, with every file written into a temporary
 * folder. Whole tiny PDFs must give their pages and size. Files cut short or damaged inside must
 * not be readable, and paths with nothing to read give no pages. An R6-encrypted PDF must read
 * fully with its password, and stay readable with its pages unknown under a wrong one.
 */
#include "formats/pdf_facts.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <string>

#include "testing/temp_dir.h"
#include "testing/tiny_pdf.h"

namespace mk::platform {
namespace {

using testing::TempDir;
using testing::TinyPdf;

// The tiny PDF with its open password, as an office writes an encrypted one.
std::string EncryptedPdf(const TempDir& dir, const std::string& password) {
  const std::string plain = dir.WriteFile("plain.pdf", TinyPdf(2));
  const std::string encrypted = dir / "encrypted.pdf";
  QPDF pdf;
  pdf.processFile(plain.c_str());
  QPDFWriter writer(pdf, encrypted.c_str());
  // Sets the user password given and "owner" as the owner password, so the password under test is
  // the one that opens the document.
  writer.setR6EncryptionParameters(password.c_str(), "owner", true, true, true, true, true, true,
                                   qpdf_r3p_full, true);
  writer.write();
  return encrypted;
}

TEST(PdfFactsTest, WholePdfGivesPagesAndSize) {
  TempDir dir;
  for (int pages : {1, 3, 40}) {
    SCOPED_TRACE(pages);
    const std::string pdf = TinyPdf(pages);
    const PdfFacts facts = ReadPdfFacts(dir.WriteFile("whole.pdf", pdf));
    EXPECT_TRUE(facts.readable);
    EXPECT_EQ(facts.pages, pages);
    EXPECT_EQ(facts.bytes, static_cast<int64_t>(pdf.size()));
  }
}

// qpdf reads a PDF cut anywhere after its "startxref" line as a whole one,
// and rebuilds the cross-reference table of one cut earlier when allowed to.
TEST(PdfFactsTest, PdfCutShortIsNotReadable) {
  TempDir dir;
  const std::string whole = TinyPdf(3);
  const size_t startxref = whole.rfind("startxref");
  // Cuts run from empty to two bytes short. Cuts past startxref get through qpdf, so only the
  // envelope's "%%EOF" check rejects them, while earlier cuts depend on recovery being off.
  for (size_t length : {size_t{0}, size_t{5}, size_t{100}, whole.size() / 2, startxref,
                        startxref + 12, whole.size() - 3, whole.size() - 2}) {
    SCOPED_TRACE(length);
    const PdfFacts facts = ReadPdfFacts(dir.WriteFile("cut.pdf", whole.substr(0, length)));
    EXPECT_FALSE(facts.readable);
    // The size still reports the bytes on disk, even for a rejected file.
    EXPECT_EQ(facts.bytes, static_cast<int64_t>(length));
  }
}

TEST(PdfFactsTest, WhatIsNoWholePdfIsNotReadable) {
  TempDir dir;
  const std::string whole = TinyPdf(2);
  std::string shifted = whole;  // every offset of the table now misses its object
  shifted.insert(whole.find("1 0 obj"), "\n\n\n");
  std::string missing_page = whole;  // the second page refers to no object
  missing_page.replace(missing_page.find("4 0 R"), 5, "9 0 R");
  // "garbage" and "no header" fail the envelope's header check. The text file passes the envelope,
  // so qpdf must reject it, as it must the shifted and missing-page cases.
  const struct {
    const char* name;
    std::string content;
  } kCases[] = {
      {"garbage", std::string(3000, 'x') + "\n%%EOF\n"},
      {"no header", whole.substr(whole.find('\n') + 1)},
      {"shifted objects", shifted},
      {"missing page", missing_page},
      {"a text file", "%PDF- is what this note is about\n%%EOF\n"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    EXPECT_FALSE(ReadPdfFacts(dir.WriteFile("bad.pdf", test.content)).readable);
  }
}

TEST(PdfFactsTest, NothingToReadGivesNoSize) {
  TempDir dir;
  // A folder has no size to compare, so only the absent file's size is checked below.
  for (const std::string& path : {dir / "absent.pdf", dir.MakeFolder("folder.pdf")}) {
    SCOPED_TRACE(path);
    const PdfFacts facts = ReadPdfFacts(path);
    EXPECT_FALSE(facts.readable);
    EXPECT_EQ(facts.pages, -1);
  }
  EXPECT_EQ(ReadPdfFacts(dir / "absent.pdf").bytes, -1);
}

TEST(PdfFactsTest, EncryptedPdfOpensWithItsPassword) {
  TempDir dir;
  const std::string pdf = EncryptedPdf(dir, "s\xC3\xA9same");
  const PdfFacts opened = ReadPdfFacts(pdf, "s\xC3\xA9same");
  EXPECT_TRUE(opened.readable);
  EXPECT_EQ(opened.pages, 2);
  const PdfFacts locked = ReadPdfFacts(pdf, "wrong");
  // A wrong password stops qpdf only after the structure has been read, so the file stays
  // readable.
  EXPECT_TRUE(locked.readable);
  EXPECT_EQ(locked.pages, -1);
  EXPECT_GT(locked.bytes, 0);
}

}  // namespace
}  // namespace mk::platform
