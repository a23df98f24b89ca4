#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/output_naming.h"
#include "formats/path_parts.h"
#include "testing/fake_files.h"
#include "testing/native_path.h"
#include "testing/scoped_services.h"

namespace mk {
namespace {

using testing::FakeFileSystem;
using testing::Native;
using testing::ScopedService;

TEST(OutputNamingTest, FirstFreeNameInTheOutputFolder) {
  const struct {
    const char* source;
    const char* destination;
    std::vector<std::string> existing;
    const char* pdf;
  } kCases[] = {
      {"/temp/test.doc", "", {}, "/temp/test.pdf"},
      {"/temp/test.doc", "", {"/temp/test.pdf", "/temp/test (1).pdf"}, "/temp/test (2).pdf"},
      {"/temp/test.doc", "", {"/temp/test (1).pdf"}, "/temp/test.pdf"},
      {"/temp/test.doc", "", {"/temp/test.pdf", "/temp/test (2).pdf"}, "/temp/test (1).pdf"},
      {"/in/report.xls", "/out/", {"/out/report.pdf"}, "/out/report (1).pdf"},
      // With a destination, a PDF next to the source does not matter.
      {"/in/report.xls", "/out/", {"/in/report.pdf"}, "/out/report.pdf"},
      {"/data/data.odt", "", {"/data/data.pdf"}, "/data/data (1).pdf"},
      {"/temp/a.b.doc", "", {"/temp/a.b.pdf"}, "/temp/a.b (1).pdf"},
      {"/temp/a.doc.doc", "", {"/temp/a.doc.pdf"}, "/temp/a.doc (1).pdf"},
      {"/temp/x.pdf.doc", "", {}, "/temp/x.pdf.pdf"},
      {"/temp/x.pdf.doc", "", {"/temp/x.pdf.pdf"}, "/temp/x.pdf (1).pdf"},
      {"/temp/README", "", {"/temp/README.pdf"}, "/temp/README (1).pdf"},
      // "true" and "false" in the destination's place name no folder.
      {"/temp/test.doc", "true", {"/temp/test.pdf"}, "/temp/test (1).pdf"},
      // Counters past 9 are plain decimals.
      {"/t/a.doc",
       "",
       {"/t/a.pdf", "/t/a (1).pdf", "/t/a (2).pdf", "/t/a (3).pdf", "/t/a (4).pdf", "/t/a (5).pdf",
        "/t/a (6).pdf", "/t/a (7).pdf", "/t/a (8).pdf", "/t/a (9).pdf"},
       "/t/a (10).pdf"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.source) + " -> " + c.pdf);
    FakeFileSystem fs;
    for (const std::string& file : c.existing) fs.AddFile(Native(file));
    ScopedService<FakeFileSystem> use_fs(&fs);

    const std::string source = Native(c.source);
    const std::string folder = OutputFolder(Native(c.destination), source);
    const std::string unique = MakeUniqueOutputName(folder, source);
    EXPECT_EQ(OutputPath(folder, unique), Native(c.pdf));
    // Only the stem changes: the source keeps its folder and extension.
    EXPECT_EQ(FolderPart(unique), FolderPart(source));
    EXPECT_EQ(ExtensionOf(unique), ExtensionOf(source));
    // Overwriting takes the plain name, whatever exists.
    EXPECT_EQ(OutputPath(folder, source), folder + StemOf(source) + ".pdf");
  }
}

TEST(OutputNamingTest, AFolderOfTheCandidateNameCountsAsFree) {
  FakeFileSystem fs;
  fs.AddFolder(Native("/temp/test.pdf"));
  ScopedService<FakeFileSystem> use_fs(&fs);
  EXPECT_EQ(MakeUniqueOutputName(Native("/temp/"), Native("/temp/test.doc")),
            Native("/temp/test.doc"));
}

TEST(OutputNamingTest, ANameClaimedByAnotherRunIsTakenAndTheChosenOneIsClaimed) {
  FakeFileSystem fs;
  fs.AddFile(Native("/t/a.pdf"));
  ASSERT_EQ(fs.ClaimName(Native("/t/a (1).pdf"), nullptr), platform::ClaimResult::kClaimed);
  ScopedService<FakeFileSystem> use_fs(&fs);
  EXPECT_EQ(MakeUniqueOutputName(Native("/t/"), Native("/t/a.doc")), Native("/t/a (2).doc"));
  EXPECT_EQ(fs.claims(),
            (std::vector<std::string>{Native("/t/a (1).pdf"), Native("/t/a (2).pdf")}));
}

TEST(OutputNamingTest, ANameTheSystemCannotTellAboutEndsTheSearch) {
  // Only a file or a live claim makes a candidate taken; any other answer
  // (a name too long for the file system, a folder that may not be
  // searched) would be the same for every later candidate.
  const struct {
    std::vector<std::string> existing;
    const char* failing;
  } kCases[] = {
      {{}, "/t/a.pdf"},
      {{"/t/a.pdf"}, "/t/a (1).pdf"},
      {{"/t/a.pdf", "/t/a (1).pdf"}, "/t/a (2).pdf"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.failing);
    FakeFileSystem fs;
    for (const std::string& file : c.existing) fs.AddFile(Native(file));
    fs.FailClaim(Native(c.failing), "File name too long");
    ScopedService<FakeFileSystem> use_fs(&fs);
    try {
      MakeUniqueOutputName(Native("/t/"), Native("/t/a.doc"));
      ADD_FAILURE() << "a name was found";
    } catch (const PdfNameFailed& failed) {
      EXPECT_EQ(failed.pdf(), Native(c.failing));
      EXPECT_EQ(failed.Message(), "The PDF file " + Native(c.failing) +
                                      " could not be put in its place: File name too long.");
    }
    EXPECT_TRUE(fs.claims().empty());
  }
}

TEST(OutputNamingTest, ASourceWithoutFolderIsNamedInTheCurrentFolder) {
  // Joining the empty folder with a separator would look in the root.
  FakeFileSystem fs;
  fs.AddFile(Native("/test.pdf"));
  ScopedService<FakeFileSystem> use_fs(&fs);
  EXPECT_EQ(MakeUniqueOutputName(OutputFolder("", "test.doc"), "test.doc"), "test.doc");
  EXPECT_EQ(fs.calls(), std::vector<std::string>{"GetPathKind test.pdf"});

  fs.AddFile("test.pdf");
  EXPECT_EQ(MakeUniqueOutputName("", "test.doc"), "test (1).doc");
}

}  // namespace
}  // namespace mk
