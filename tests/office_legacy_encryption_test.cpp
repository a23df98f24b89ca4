// The built mk with the real office suite on password-protected documents of
// the binary formats: the office reads some of them without asking for the
// password, and mk names the cause from the file's structure.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/compound_file.h"
#include "tests/office_test.h"

namespace mk::testing {
namespace {

using compound_file::PutLe16;

std::string Failed(const std::string& path) {
  return "Convert " + path + " to PDF...failed.\r\nError: The document " + path +
         " is protected by a password\r\n";
}

/// A Word document whose file information block says it is encrypted; the
/// rest of it is what an encrypted document's would be to a reader without
/// the password: noise.
std::string EncryptedWordDocument() {
  std::string fib(4096, '\x5A');
  PutLe16(&fib, 0, 0xA5EC);
  PutLe16(&fib, 2, 0x00C1);
  PutLe16(&fib, 0x0A, 0x0100);
  return MakeCompoundFile({{"WordDocument", fib}, {"1Table", std::string(2000, '\x3C')}});
}

/// A presentation with the stream that holds its encrypted summary.
std::string EncryptedPresentation() {
  return MakeCompoundFile({{"Current User", std::string(60, '\x11')},
                           {"PowerPoint Document", std::string(7000, '\x77')},
                           {"EncryptedSummary", std::string(900, '\x42')}});
}

/// The real-world files, when the corpus lies beside the project (or where
/// MK_CORPUS_REAL says); empty when it does not.
std::string CorpusFile(const std::string& name) {
  const char* corpus = getenv("MK_CORPUS_REAL");
  const std::string path =
      (corpus ? std::string(corpus) : std::string(MK_SAMPLES_DIR) + "/../../shared/corpus-real") +
      "/hard/encrypted/" + name;
  return ReadFileBytes(path);
}

TEST_F(OfficeTest, LegacyEncryptedDocumentsFailAsProtectedByAPassword) {
  const std::string in = dir_.MakeFolder("in");
  // Names that say nothing of the format: the content decides.
  dir_.WriteFile("in/a.ppt", EncryptedPresentation());
  dir_.WriteFile("in/b.doc", EncryptedWordDocument());
  dir_.WriteFile("in/c.xls", EncryptedPresentation());
  CopySample("Lecture.ppt", in, "d.ppt");
  const std::string real_ppt = CorpusFile("Password_Protected-hello.ppt");
  if (!real_ppt.empty()) dir_.WriteFile("in/e.ppt", real_ppt);
  // Rights-managed: the office would convert the placeholder that says so.
  const std::string managed = CorpusFile("testWORD_protected_drm.doc");
  if (!managed.empty()) dir_.WriteFile("in/g.doc", managed);
  // An encrypted package with the default password, which the office opens
  // without asking.
  const std::string default_password = CorpusFile("protect.xlsx");
  if (!default_password.empty()) dir_.WriteFile("in/f.xlsx", default_password);

  const std::vector<std::string> sources = FolderEntries(in);
  ChildResult result = RunMk({in + "/*.*"});

  std::string expected = Header();
  for (const std::string& name : sources) {
    const std::string path = in + "/" + name;
    const bool converts = name == "d.ppt" || name == "f.xlsx";
    expected += converts ? Done(path) : Failed(path) + "\r\n";
  }
  EXPECT_EQ(result.out, expected);
  EXPECT_GT(PdfPages(in + "/d.pdf"), 0);
  if (!default_password.empty()) EXPECT_GT(PdfPages(in + "/f.pdf"), 0);
  for (const char* pdf : {"a.pdf", "b.pdf", "c.pdf", "e.pdf", "g.pdf"}) {
    SCOPED_TRACE(pdf);
    EXPECT_FALSE(PathExists(in + "/" + pdf));
  }
}

}  // namespace
}  // namespace mk::testing
