/*
 * Checks the extension test against all 84 listed types, each as written and upper-cased, and
 * against nearby inputs that must be refused.
 */
#include <string>

#include <gtest/gtest.h>

#include "app/supported_types.h"

namespace mk {
namespace {

TEST(SupportedTypesTest, EveryListedTypeInAnyLetterCase) {
  const char* const kTypes[] = {
      ".doc",  ".dot",  ".xls",  ".xlt",  ".ppt",  ".pps",  ".pot",  ".odt",  ".ott",  ".ods",
      ".ots",  ".odp",  ".otp",  ".sxw",  ".stw",  ".sxc",  ".stc",  ".swi",  ".sti",  ".sdw",
      ".vor",  ".sdc",  ".sdd",  ".rtf",  ".txt",  ".csv",  ".html", ".htm",  ".xml",  ".dif",
      ".dxf",  ".eps",  ".tif",  ".odg",  ".otg",  ".sxd",  ".std",  ".jpg",  ".jpeg", ".png",
      ".gif",  ".bmp",  ".odf",  ".sxm",  ".mml",  ".smf",  ".docx", ".docm", ".dotx", ".dotm",
      ".xlsx", ".xlsb", ".xlsm", ".xltm", ".xltx", ".pptx", ".pptm", ".potm", ".odm",  ".sxg",
      ".sgl",  ".slk",  ".wpd",  ".oth",  ".wb2",  ".sda",  ".emf",  ".met",  ".pct",  ".sgf",
      ".sgv",  ".svm",  ".wmf",  ".pbm",  ".pcx",  ".pgm",  ".ppm",  ".psd",  ".ras",  ".tga",
      ".tiff", ".xbm",  ".xpm",  ".pcd",
  };
  // Guards the list itself: dropping or adding an entry changes the count before any lookup is
  // checked.
  ASSERT_EQ(std::size(kTypes), 84u);
  for (const std::string type : kTypes) {
    SCOPED_TRACE(type);
    EXPECT_TRUE(IsSupportedFileType(type));
    std::string upper = type;
    // Goes through unsigned char because toupper needs a value in that range; ".docx" becomes
    // ".DOCX", and the dot is unchanged.
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(IsSupportedFileType(upper));
  }
}

// Each row pairs an input with the expected answer: mixed case passes, while a missing or lone
// dot, surrounding spaces, one letter short or too many, and types not in the list fail.
TEST(SupportedTypesTest, NeighboursAndMalformedExtensions) {
  const struct {
    const char* extension;
    bool supported;
  } kCases[] = {
      {".Doc", true},
      {".DOCX", true},
      {".JPEG", true},
      {"", false},
      {".", false},
      {"doc", false},
      {".doc ", false},
      {" .doc", false},
      {".do", false},
      {".docxx", false},
      {".pdf", false},
      {".potx", false},
      {".ppsx", false},
      {".ppsm", false},
      {".bak", false},
      // Only ASCII letters fold: a byte above 127 never makes a match.
      {".d\xC3\x96"
       "c",
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.extension);
    EXPECT_EQ(IsSupportedFileType(c.extension), c.supported);
  }
}

}  // namespace
}  // namespace mk
