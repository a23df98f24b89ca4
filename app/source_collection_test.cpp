/*
 * Tests MatchesMask on a table of name and mask pairs and on a step budget, then FindFiles on a
 * fake file system and fake locale put in place as services. The FindFilesTest fixture builds one
 * tree under /in with files, a folder named like a document, an unreadable folder and a link back
 * to /in. Each FindFiles test compares the appended paths in their order. Paths also expects each
 * entry to be tagged as a file, so the test that wants folders reads the list itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/source_collection.h"
#include "testing/fake_files.h"
#include "testing/fake_locale.h"
#include "testing/native_path.h"
#include "testing/scoped_services.h"

namespace mk {
namespace {

using testing::FakeFileSystem;
using testing::FakeLocale;
using testing::Native;
using testing::ScopedService;

// Worked case {"xbb", "*?b"}: the last "*" is at 0, so the tail "?b" is anchored at name end 1 and
// matches "bb". For "b" the name is shorter than head 0 plus tail 2, so the test fails at once.
// The long cases need runs of several 64-bit state words: a run of 65 + 1 + 64 = 130 characters
// takes three words and fits 130 "a"s exactly, while 131 does not.
TEST(MatchesMaskTest, Examples) {
  const struct {
    std::string name;
    std::string mask;
    bool matches;
  } kCases[] = {
      {"anything.doc", "*", true},
      {"", "*", true},
      {"x.doc", "?.doc", true},
      {"xy.doc", "?.doc", false},
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"report 2010.doc", "report*.doc", true},
      {"docdoc", "*doc", true},
      {"a.txt", "*.txt*", true},
      {"", "", true},
      {"a", "", false},
      {"", "?", false},
      {"readme", "*.*", false},
      {"name.", "*.", true},
      {"name.x", "*.", false},
      {"report.doc", "*.doc", true},
      {".doc", "*.doc", true},
      {"a.docx", "*.doc", false},
      {"a.doc.bak", "*.doc", false},
      {"a.doc.doc", "*.doc", true},
      {"abcbcd", "a*bcd", true},
      {"abcbce", "a*bcd", false},
      {"ab", "a**b", true},
      {"xaybzc", "*a*b*c", true},
      {"xaybz", "*a*b*c", false},
      {"abc", "abc*", true},
      {"abc", "ab", false},
      // No character classes, no escapes: these bytes stand for themselves.
      {"[a]", "[a]", true},
      {"a", "[a]", false},
      {"\\*", "\\*", true},
      // A "?" right after a "*" counts as it would before it.
      {"xbb", "*?b", true},
      {"xb", "*?b", true},
      {"b", "*?b", false},
      {"abxc", "a*?*c", true},
      {"ac", "a*?*c", false},
      // Runs between two "*" of more than one 64-byte word of state.
      {std::string(70, 'a') + "b" + std::string(70, 'a'), "*" + std::string(70, 'a') + "b*", true},
      {std::string(63, 'x') + "ab", "*" + std::string(62, '?') + "a?*", true},
      {std::string(63, 'x') + "ab", "xx*" + std::string(62, '?') + "a?*", false},
      {std::string(130, 'a'), "*" + std::string(65, 'a') + "?" + std::string(64, 'a') + "*", true},
      {std::string(130, 'a'), "*" + std::string(65, 'a') + "?" + std::string(65, 'a') + "*", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("name '" + c.name + "', mask '" + c.mask + "'");
    EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches);
  }
}

// A retry from each place where a run could start, comparing the run anew
// every time, took steps in the product of the lengths.
TEST(MatchesMaskTest, StepsStayLinearInTheLengths) {
  // The budget is twice the sum of the lengths. Case two: the one run is 61 characters, so it
  // takes one word and about one step per name character, roughly 4000 + 62 steps against a budget
  // of 8124.
  const struct {
    std::string name;
    std::string mask;
  } kCases[] = {
      {std::string(17, '\0') + "c", "*" + std::string(7, '\0')},  // found by the fuzz test
      {std::string(4000, 'a'), "*" + std::string(60, 'a') + "b*"},
      {std::string(4000, 'a'), "*" + std::string(30, 'a') + "?" + std::string(29, 'a') + "b*"},
      {std::string(4000, 'a'), "*a*" + std::string(60, 'a') + "b"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("mask of " + std::to_string(c.mask.size()) + " bytes");
    size_t steps = 0;
    EXPECT_FALSE(MatchesMask(c.name, c.mask, &steps));
    EXPECT_LE(steps, 2 * (c.name.size() + c.mask.size()));
  }
}

// An entry tagged kFolder fails the test here, because Find passes include_folders as false.
std::vector<std::string> Paths(const FileList& list) {
  std::vector<std::string> paths;
  for (const FileListEntry& entry : list) {
    EXPECT_EQ(entry.tag, SourceTag::kFile) << entry.path;
    paths.push_back(entry.path);
  }
  return paths;
}

class FindFilesTest : public ::testing::Test {
 protected:
  FindFilesTest() {
    fs_.AddFile(Native("/in/b.doc"));
    fs_.AddFolder(Native("/in/old.doc"));
    fs_.AddFile(Native("/in/old.doc/inner.doc"));
    fs_.AddFile(Native("/in/old.doc/deeper/deep.DOC"));
    fs_.AddFile(Native("/in/Report.DOC"));
    fs_.AddFile(Native("/in/.doc"));
    fs_.AddFile(Native("/in/.hidden.doc"));
    fs_.AddFile(Native("/in/a.docx"));
    fs_.AddFile(Native("/in/a.doc.bak"));
    fs_.AddFile(Native("/in/readme"));
    fs_.AddFile(Native("/in/a.pdf"));
    fs_.AddFile(Native("/in/notes.txt"));
    fs_.AddUnreadableFolder(Native("/in/locked"));
    fs_.AddFolderLink(Native("/in/loop"), Native("/in"));
    fs_.AddFile(Native("/in/z.doc"));
  }

  std::vector<std::string> Find(const std::string& folder, const std::string& mask,
                                bool recursive) {
    FileList list;
    // Folders are never listed (include_folders false), and skip_folder_mask is true, which only
    // matters when folders are listed.
    FindFiles(list, folder, mask, recursive, false, true);
    return Paths(list);
  }

  FakeFileSystem fs_;
  // Members are built in declaration order, so each fake exists before the ScopedService that
  // points to it.
  ScopedService<FakeFileSystem> use_fs_{&fs_};
  FakeLocale locale_;
  ScopedService<FakeLocale> use_locale_{&locale_};
};

TEST_F(FindFilesTest, MaskThenTypeInListingOrder) {
  const std::vector<std::string> kExpected = {Native("/in/b.doc"), Native("/in/Report.DOC"),
                                              Native("/in/.doc"), Native("/in/.hidden.doc"),
                                              Native("/in/z.doc")};
  // "Report.DOC" is expected because the name is lower-cased before matching. The folder "old.doc"
  // is not listed, and "a.doc.bak" fails because the tail ".doc" is anchored at the end.
  EXPECT_EQ(Find(Native("/in"), "*.doc", false), kExpected);
  // The path already ends with a separator, so none is added, and the upper-case mask is
  // lower-cased too.
  EXPECT_EQ(Find(Native("/in/"), "*.DOC", false), kExpected);
  // A name without a dot fails *.*, a matching PDF fails the type test.
  EXPECT_EQ(
      Find(Native("/in"), "*.*", false),
      (std::vector<std::string>{Native("/in/b.doc"), Native("/in/Report.DOC"), Native("/in/.doc"),
                                Native("/in/.hidden.doc"), Native("/in/a.docx"),
                                Native("/in/notes.txt"), Native("/in/z.doc")}));
}

TEST_F(FindFilesTest, RecursionIsDepthFirstAndSkipsLinksAndLockedFolders) {
  // "old.doc" is entered where it stands in the listing, between b.doc and Report.DOC. This shows
  // the walk is depth first rather than one level at a time.
  EXPECT_EQ(Find(Native("/in"), "*.doc", true),
            (std::vector<std::string>{Native("/in/b.doc"), Native("/in/old.doc/inner.doc"),
                                      Native("/in/old.doc/deeper/deep.DOC"),
                                      Native("/in/Report.DOC"), Native("/in/.doc"),
                                      Native("/in/.hidden.doc"), Native("/in/z.doc")}));
  const std::vector<std::string> calls = fs_.calls();
  // The locked folder is still asked for its listing and simply adds nothing. The link is never
  // listed, because only the folder kind is descended into.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "ListFolder " + Native("/in/locked/")),
            calls.end());
  EXPECT_EQ(std::find(calls.begin(), calls.end(), "ListFolder " + Native("/in/loop/")),
            calls.end());
}

TEST_F(FindFilesTest, FoldersOfASupportedTypeAreListedOnlyWhenAsked) {
  FileList list;
  FindFiles(list, Native("/in"), "*.txt", true, /*include_folders=*/true,
            /*skip_folder_mask=*/true);
  ASSERT_EQ(list.size(), 2u);
  // The folder is pushed before the walk enters it, so it comes ahead of anything found inside.
  EXPECT_EQ(list[0].path, Native("/in/old.doc"));  // before its own content
  EXPECT_EQ(list[0].tag, SourceTag::kFolder);
  EXPECT_EQ(list[1].path, Native("/in/notes.txt"));
  EXPECT_EQ(list[1].tag, SourceTag::kFile);

  list.clear();
  // With skip_folder_mask false, "old.doc" must match "*.txt" itself, and it does not.
  FindFiles(list, Native("/in"), "*.txt", false, /*include_folders=*/true,
            /*skip_folder_mask=*/false);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].path, Native("/in/notes.txt"));
}

TEST_F(FindFilesTest, MissingFolderAddsNothingAndEmptyFolderIsTheRoot) {
  // The entry already in the list is kept, since FindFiles only appends.
  FileList list = {{Native("/kept.doc"), SourceTag::kFile}};
  FindFiles(list, Native("/nowhere"), "*.doc", true, false, true);
  EXPECT_EQ(list.size(), 1u);

  fs_.AddFile(Native("/top.doc"));
  // An empty folder becomes just the separator, so the walk starts at the root.
  EXPECT_EQ(Find("", "*.doc", false), std::vector<std::string>{Native("/top.doc")});
}

TEST_F(FindFilesTest, AFolderBrokenOffMidwayKeepsWhatItListed) {
  // Only the entries listed before the break are expected to come through, and nothing from
  // folders that would have come later.
  fs_.BreakListingAfter(Native("/in"), 3);  // ".", "..", "b.doc"
  EXPECT_EQ(Find(Native("/in"), "*.doc", true), std::vector<std::string>{Native("/in/b.doc")});
}

}  // namespace
}  // namespace mk
