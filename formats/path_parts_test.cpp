/*
 * Checks the path cuts against a table of paths written with "/" and turned into native
 * delimiters. It also checks that the case change touches no byte outside the ASCII letters.
 */
#include "formats/path_parts.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/native_path.h"

namespace mk {
namespace {

using testing::Native;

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
    // Only the path and the folder go through Native, since the name, extension and stem hold no
    // delimiter.
    const std::string path = Native(c.path);
    EXPECT_EQ(FolderPart(path), Native(c.folder));
    EXPECT_EQ(FileNamePart(path), c.name);
    EXPECT_EQ(ExtensionOf(path), c.extension);
    EXPECT_EQ(StemOf(path), c.stem);
  }
}

TEST(PathPartsTest, AsciiLowerCaseLeavesOtherBytes) {
  // "@", "[", "`" and "{" sit just beside the letter ranges, and the UTF-8 bytes lie above them,
  // so all of them must come back unchanged.
  EXPECT_EQ(AsciiLowerCase("AbZ@[`{\xC3\x84"
                           "TRUE"),
            "abz@[`{\xC3\x84"
            "true");
}

}  // namespace
}  // namespace mk
