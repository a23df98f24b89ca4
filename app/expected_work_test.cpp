#include "app/expected_work.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace mk {
namespace {

TEST(ExpectedWorkTest, TellsTheFamilyByTheExtension) {
  const struct {
    const char* extension;
    ExpectedWork::Family family;
  } cases[] = {
      {".doc", ExpectedWork::kText},
      {".html", ExpectedWork::kText},
      {".docx", ExpectedWork::kZippedText},
      {".ODT", ExpectedWork::kZippedText},
      {".xls", ExpectedWork::kSpreadsheet},
      {".ods", ExpectedWork::kZippedSpreadsheet},
      {".xlsx", ExpectedWork::kZippedSpreadsheet},
      {".ppt", ExpectedWork::kPresentation},
      {".pptx", ExpectedWork::kZippedPresentation},
      {".emf", ExpectedWork::kDrawing},
      {".tiff", ExpectedWork::kImage},
      // Parts of a listed extension, or two of them, are none of them.
      {".od", ExpectedWork::kText},
      {".xl", ExpectedWork::kText},
      {"ods", ExpectedWork::kText},
      {".ods .xls", ExpectedWork::kText},
      {"", ExpectedWork::kText},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExpectedWork::FamilyOf(c.extension), c.family) << "'" << c.extension << "'";
  }
}

// Documents of the real-world corpus, by the order their seconds on one
// engine put them in: a zipped spreadsheet of 0.74 MiB took 36 s, a zipped
// text of 2.3 MiB 30 s and one of 0.34 MiB 7.7 s, while a binary text of
// 1.5 MiB took 0.3 s and a binary spreadsheet of 0.78 MiB 0.7 s.
TEST(ExpectedWorkTest, PutsZippedDocumentsBeforeLargerBinaryOnes) {
  const ExpectedWork work;
  const double zipped_sheet = work.Seconds(".ods", 773009);
  const double large_zipped_text = work.Seconds(".odt", 2428827);
  const double zipped_text = work.Seconds(".odt", 356107);
  const double binary_text = work.Seconds(".doc", 1619457);
  const double binary_sheet = work.Seconds(".xls", 822273);
  EXPECT_GT(zipped_sheet, zipped_text);
  EXPECT_GT(large_zipped_text, zipped_text);
  EXPECT_GT(zipped_text, binary_text);
  EXPECT_GT(zipped_text, binary_sheet);
  EXPECT_LT(binary_text, 1.0);
  EXPECT_LT(binary_sheet, 1.0);
}

TEST(ExpectedWorkTest, FollowsWhatTheRunFindsForOneFamilyOnly) {
  constexpr int64_t kMiB = 1024 * 1024;
  ExpectedWork work;
  const double sheet = work.Seconds(".ods", kMiB);
  const double text = work.Seconds(".odt", kMiB);
  const double binary_sheet = work.Seconds(".xls", kMiB);
  EXPECT_GT(sheet, 0);
  // Zipped spreadsheets take three times what the table says.
  for (int i = 0; i < 3; ++i) work.Learn(".ods", kMiB, 3 * sheet);
  EXPECT_GT(work.Seconds(".ods", kMiB), 2.5 * sheet);
  EXPECT_LT(work.Seconds(".ods", kMiB), 3 * sheet);
  EXPECT_DOUBLE_EQ(work.Seconds(".odt", kMiB), text);
  EXPECT_DOUBLE_EQ(work.Seconds(".xls", kMiB), binary_sheet);
  // A document that took no time pulls its family down, not below zero.
  for (int i = 0; i < 20; ++i) work.Learn(".xls", kMiB, 0);
  EXPECT_LT(work.Seconds(".xls", kMiB), binary_sheet / 2);
  EXPECT_GE(work.Seconds(".xls", kMiB), 0);
}

}  // namespace
}  // namespace mk
