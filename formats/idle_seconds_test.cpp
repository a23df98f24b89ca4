/*
 * Checks that only bare digits from 1 to 86400 count. Zero, 86401, signs, blanks, fractions, units
 * and a number too large for int all give 0.
 */
#include "formats/idle_seconds.h"

#include <gtest/gtest.h>

namespace mk {
namespace {

TEST(IdleSeconds, OnlyAWholeNumberFromOneSecondToADayCounts) {
  const struct {
    const char* text;
    int seconds;
  } kCases[] = {
      {"600", 600}, {"1", 1},     {"86400", 86400}, {"86401", 0}, {"0", 0},
      {"", 0},      {"-5", 0},    {"+5", 0},        {" 5", 0},    {"5 ", 0},
      {"1.5", 0},   {"60s", 0},   {"99999999999", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IdleSeconds(c.text), c.seconds);
  }
}

}  // namespace
}  // namespace mk
