// The walk over the real file system: its own listing order, dot files,
// nested folders, a folder named like a document, a link back to the top, a
// folder that cannot be read; wildcards under the C library's real locales.
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/source_collection.h"
#include "app/supported_types.h"
#include "formats/path_parts.h"
#include "platform/locale.h"
#include "testing/scoped_env.h"
#include "testing/scoped_services.h"
#include "testing/temp_dir.h"
#include "testing/unreadable.h"

namespace mk {

namespace {

std::vector<std::string> Paths(const FileList& list) {
  std::vector<std::string> paths;
  for (const FileListEntry& entry : list) paths.push_back(entry.path);
  return paths;
}

std::vector<std::string> DocsDepthFirst(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_symlink()) continue;
    if (entry.is_directory()) {
      for (const std::string& path : DocsDepthFirst(entry.path())) out.push_back(path);
    } else if (AsciiLowerCase(ExtensionOf(entry.path().filename().string())) == ".doc") {
      out.push_back(entry.path().string());
    }
  }
  return out;
}

TEST(FindFilesRealTreeTest, FollowsTheFileSystemsOrderDepthFirst) {
  testing::TempDir tree;
  for (const char* name :
       {"a.doc", "B.DOC", ".hidden.doc", ".doc", "c.txt", "x.docx", "sub/d.doc", "sub/deeper/e.doc",
        "f.doc", "report.doc/inner.doc", "g.doc", "sub2/h.doc"}) {
    tree.WriteFile(name, "x");
  }
  ASSERT_EQ(symlink(tree.path().c_str(), (tree / "loop").c_str()), 0);

  FileList list;
  FindFiles(list, tree.path(), "*.doc", true, false, true);
  const std::vector<std::string> expected = DocsDepthFirst(tree.path());
  EXPECT_EQ(expected.size(), 10u);
  EXPECT_EQ(Paths(list), expected);
}

TEST(FindFilesRealTreeTest, AnUnreadableFolderAddsNothing) {
  testing::TempDir tree;
  tree.WriteFile("a.doc", "x");
  tree.WriteFile("locked/b.doc", "x");
  tree.WriteFile("locked/inner/c.doc", "x");
  FileList list;
  {
    testing::ScopedUnreadable locked(tree / "locked");
    if (!locked.active()) GTEST_SKIP() << "the folder stays readable here";
    FindFiles(list, tree.path(), "*.doc", true, false, true);
  }
  EXPECT_EQ(Paths(list), std::vector<std::string>{tree / "a.doc"});
}

// A real locale as the locale service; the test program's own locale is put
// back afterwards, since a real locale sets the process's.
class MaskUnderLocaleTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = std::setlocale(LC_ALL, nullptr); }
  void TearDown() override {
    use_.reset();
    std::setlocale(LC_ALL, saved_.c_str());
  }

  void Use(const char* name) {
    use_.reset();
    testing::WithEnv all("LC_ALL", name);
    locale_ = platform::Locale::CreateReal();
    use_.emplace(locale_.get());
  }

  struct Case {
    std::string name, mask;
    bool matches;
  };
  void ExpectMatches(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE("name '" + c.name + "', mask '" + c.mask + "'");
      EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches);
    }
  }

 private:
  std::string saved_;
  std::unique_ptr<platform::Locale> locale_;
  std::optional<testing::ScopedService<platform::Locale>> use_;
};

TEST_F(MaskUnderLocaleTest, QuestionMarkIsOneUtf8Character) {
  Use("C.UTF-8");
  ExpectMatches({
      {"bericht-ä.docx", "bericht-?.docx", true},
      {"bericht-a.docx", "bericht-?.docx", true},
      {"bericht-ab.docx", "bericht-?.docx", false},
      {"bericht-ä.docx", "bericht-??.docx", false},
      {"€.doc", "?.doc", true},           // three bytes
      {"\U0001D11E.doc", "?.doc", true},  // four bytes
      {"日本語.doc", "???.doc", true},
      {"日本語.doc", "??.doc", false},
      {"日本語.doc", "????.doc", false},
      {"naïve.doc", "na?ve.doc", true},
      // Characters of the mask stand for themselves, whole.
      {"über.doc", "über.doc", true},
      {"uber.doc", "über.doc", false},
      {"über.doc", "?ber.doc", true},
      {"ää.doc", "*ä.doc", true},
      {"äö.doc", "*ä.doc", false},
      // "*" is unchanged; a "?" after it counts in characters too.
      {"äöü", "*", true},
      {"xä", "*?ä", true},
      {"xää", "*?ä", true},
      {"ä", "*?ä", false},
      {"äbä", "*b*?", true},
      // A byte that starts no character is a character of its own.
      {"a\xFF.doc", "a?.doc", true},
      {"a\xC3.doc", "a?.doc", true},
      {"a\xC3\xA4\xFF.doc", "a??.doc", true},
  });
}

TEST_F(MaskUnderLocaleTest, QuestionMarkIsOneByteWhereTheLocaleDecodesBytes) {
  Use("C");
  ExpectMatches({
      {"bericht-ä.docx", "bericht-?.docx", false},
      {"bericht-ä.docx", "bericht-??.docx", true},
      {"bericht-a.docx", "bericht-?.docx", true},
  });
}

TEST_F(MaskUnderLocaleTest, ATrailByteThatLooksLikeALetterIsNoLetter) {
  // A double-byte encoding built for this test alone: its second bytes may
  // be ASCII letters, so a byte-wise match would find "a" inside a character.
  testing::TempDir dir;
  const std::string command =
      "localedef -i zh_CN -f GBK " + (dir / "zh_CN.GBK") + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "localedef cannot build zh_CN.GBK";
  testing::WithEnv locpath("LOCPATH", dir.path().c_str());
  Use("zh_CN.GBK");
  const std::string kCharacter = "\x81\x61";  // one character whose second byte is "a"
  ExpectMatches({
      {kCharacter + ".doc", "?.doc", true},
      {kCharacter + ".doc", "*a.doc", false},
      {kCharacter + "a.doc", "*a.doc", true},
      {"x" + kCharacter + ".doc", "x?.doc", true},
  });
}

TEST_F(MaskUnderLocaleTest, FindFilesMatchesOneCharacterOfTheLowerCasedName) {
  Use("C.UTF-8");
  testing::TempDir folder;
  for (const char* name : {"Bericht-a.docx", "Bericht-ä.docx", "Bericht-Ä.docx", "Bericht-ab.docx",
                           "Bericht-.docx", "Bericht-€.docx"}) {
    folder.WriteFile(name, "x");
  }
  FileList list;
  FindFiles(list, folder.path(), "BERICHT-?.DOCX", false, false, true);
  std::vector<std::string> found = Paths(list);
  std::vector<std::string> expected = {folder / "Bericht-a.docx", folder / "Bericht-ä.docx",
                                       folder / "Bericht-Ä.docx", folder / "Bericht-€.docx"};
  std::sort(found.begin(), found.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace mk
