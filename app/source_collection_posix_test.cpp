// The walk over the real file system: its own listing order, dot files,
// nested folders, a folder named like a document, a link back to the top, a
// folder that cannot be read.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/zed2eroFuncConsole.h"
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

}  // namespace
}  // namespace mk
