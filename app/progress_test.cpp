#include "app/progress.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "app/expected_work.h"

namespace mk {
namespace {

constexpr int64_t kKiB = 1024;

TEST(ProgressEstimateTest, CountsTheDocumentsAndTheEnginesBusy) {
  ProgressEstimate estimate(5, 500 * kKiB);
  EXPECT_EQ(estimate.At(0).seconds_left, -1);
  estimate.Begun();
  estimate.Begun();
  ProgressFigures figures = estimate.At(1);
  EXPECT_EQ(figures.busy, 2);
  EXPECT_EQ(figures.per_second, 0);
  EXPECT_LT(figures.seconds_left, 0);  // nothing ended to tell it by
  estimate.Ended(true, 100 * kKiB);
  estimate.Ended(false, 100 * kKiB);
  estimate.Begun();
  figures = estimate.At(4);
  EXPECT_EQ(figures.total, 5);
  EXPECT_EQ(figures.done, 1);
  EXPECT_EQ(figures.failed, 1);
  EXPECT_EQ(figures.busy, 1);
  EXPECT_DOUBLE_EQ(figures.per_second, 0.5);
  for (int i = 0; i < 3; ++i) estimate.Ended(true, 100 * kKiB);
  EXPECT_EQ(estimate.At(9).seconds_left, 0);
}

// The work of a document is what the scheduler expects of it: its type
// counts as much as its size.
TEST(ProgressEstimateTest, TheTimeToGoWeighsTheWorkLeftAsTheSchedulerExpectsIt) {
  struct Document {
    const char* extension;
    int64_t bytes;
  };
  const struct {
    const char* name;
    Document first;  ///< ended 2 s into the batch
    Document left;   ///< three of them
    double at_least, at_most;
  } kCases[] = {
      // Three more like the one that took 2 s.
      {"even documents: as by count", {".docx", 100 * kKiB}, {".docx", 100 * kKiB}, 6, 6},
      // A count would say 6 s for each of the others.
      {"larger documents left", {".docx", 100 * kKiB}, {".docx", 2048 * kKiB}, 40, 200},
      {"lighter documents left", {".docx", 100 * kKiB}, {".doc", 1 * kKiB}, 0.1, 4},
      // Sizes alone would say 6 s: a MiB of zipped spreadsheet is far more
      // work than a MiB of binary text.
      {"heavier types left", {".doc", 1024 * kKiB}, {".ods", 1024 * kKiB}, 100, 1000},
  };
  const ExpectedWork expected;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const double first = expected.Seconds(c.first.extension, c.first.bytes);
    const double left = expected.Seconds(c.left.extension, c.left.bytes);
    ProgressEstimate estimate(4, first + 3 * left);
    estimate.Begun();
    estimate.Ended(true, first);
    const double seconds_left = estimate.At(2).seconds_left;
    EXPECT_GE(seconds_left, c.at_least - 1e-9);
    EXPECT_LE(seconds_left, c.at_most + 1e-9);
    // Time that passes with nothing ended makes the batch look slower.
    EXPECT_GT(estimate.At(4).seconds_left, seconds_left);
  }
}

// Documents expected to take no time tell no pace: the time to go stays
// unknown rather than endless.
TEST(ProgressEstimateTest, WorkOfNoTimeTellsNoPace) {
  ProgressEstimate estimate(3, 5.0);
  estimate.Begun();
  estimate.Ended(true, 0);
  EXPECT_LT(estimate.At(2).seconds_left, 0);
  EXPECT_EQ(estimate.At(2).done, 1);
}

TEST(ProgressTextTest, SaysWhatIsKnown) {
  const struct {
    ProgressFigures figures;
    const char* text;
  } kCases[] = {
      {{20, 0, 0, 2, 0, -1}, "0 done, 0 failed of 20, 2 engines busy"},
      {{20, 7, 1, 1, 1.54, 42.4},
       "7 done, 1 failed of 20, 1 engine busy, 1.5 documents/s, 0:42 to go"},
      {{9000, 30, 0, 2, 0.25, 3 * 3600 + 61},
       "30 done, 0 failed of 9000, 2 engines busy, "
       "15.0 documents/min, 3:01:01 to go"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ProgressText(c.figures), c.text);
  }
}

}  // namespace
}  // namespace mk
