#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/zed2eroFuncConsole.h"
#include "testing/fake_files.h"
#include "testing/scoped_services.h"

namespace mk {
namespace {

using testing::FakeFileSystem;
using testing::ScopedService;

TEST(PathPartsTest, CutsAtTheLastSeparatorAndTheLastDot) {
  const struct {
    const char* path;
    const char* folder;
    const char* name;
    const char* extension;
    const char* stem;
  } kCases[] = {
      {"/temp/test.doc", "/temp/", "test.doc", ".doc", "test"},
      {"/temp/a.b.doc", "/temp/", "a.b.doc", ".doc", "a.b"},
      {"/my.dir/README", "/my.dir/", "README", "", "README"},
      {"/temp/name.", "/temp/", "name.", ".", "name"},
      {"/temp/.doc", "/temp/", ".doc", ".doc", ""},
      {"test.doc", "", "test.doc", ".doc", "test"},
      {"/out/", "/out/", "", "", ""},
      {"true", "", "true", "", "true"},
      {"", "", "", "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FolderPart(c.path), c.folder);
    EXPECT_EQ(FileNamePart(c.path), c.name);
    EXPECT_EQ(ExtensionOf(c.path), c.extension);
    EXPECT_EQ(StemOf(c.path), c.stem);
  }
}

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
    for (const std::string& file : c.existing) fs.AddFile(file);
    ScopedService<FakeFileSystem> use_fs(&fs);

    const std::string folder = OutputFolder(c.destination, c.source);
    const std::string unique = MakeUniqueOutputName(folder, c.source);
    EXPECT_EQ(OutputPath(folder, unique), c.pdf);
    // Only the stem changes: the source keeps its folder and extension.
    EXPECT_EQ(FolderPart(unique), FolderPart(c.source));
    EXPECT_EQ(ExtensionOf(unique), ExtensionOf(c.source));
    // Overwriting takes the plain name, whatever exists.
    EXPECT_EQ(OutputPath(folder, c.source), folder + StemOf(c.source) + ".pdf");
  }
}

TEST(OutputNamingTest, AFolderOfTheCandidateNameCountsAsFree) {
  FakeFileSystem fs;
  fs.AddFolder("/temp/test.pdf");
  ScopedService<FakeFileSystem> use_fs(&fs);
  EXPECT_EQ(MakeUniqueOutputName("/temp/", "/temp/test.doc"), "/temp/test.doc");
}

TEST(OutputNamingTest, ASourceWithoutFolderIsNamedInTheCurrentFolder) {
  // Joining the empty folder with a separator would look in the root.
  FakeFileSystem fs;
  fs.AddFile("/test.pdf");
  ScopedService<FakeFileSystem> use_fs(&fs);
  EXPECT_EQ(MakeUniqueOutputName(OutputFolder("", "test.doc"), "test.doc"), "test.doc");
  EXPECT_EQ(fs.calls(), std::vector<std::string>{"GetPathKind test.pdf"});

  fs.AddFile("test.pdf");
  EXPECT_EQ(MakeUniqueOutputName("", "test.doc"), "test (1).doc");
}

}  // namespace
}  // namespace mk
