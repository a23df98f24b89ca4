/*
 * Checks StatusLine's bytes exactly. Each case makes a fresh StatusLine, with or without escapes,
 * and runs its steps in order: Show at 20 columns, or Lift. Each result is compared with the
 * expected bytes. The object remembers what it has shown, so a step's bytes depend on the earlier
 * steps of its case.
 */
#include "platform/status_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mk::platform {
namespace {

// The prefix Show writes before text on the row below: index, reverse index, save cursor, index,
// then carriage return.
const std::string kBelow = "\033D\033M\0337\033D\r";

TEST(StatusLineTest, ShowsAndLiftsWithoutMovingTheCursorOfTheText) {
  struct Step {
    // A kLift step ignores text and mid_line; its text is left empty.
    enum { kShow, kLift } op;
    std::string text;
    bool mid_line;
    // The exact bytes that this step should return.
    std::string bytes;
  };
  const struct {
    const char* name;
    bool escapes;
    std::vector<Step> steps;
  } kCases[] = {
      {"a line of its own, redrawn in place",
       true,
       {{Step::kShow, "3 of 9", false, "\r3 of 9\033[K"},
        {Step::kShow, "4 of 9", false, "\r4 of 9\033[K"},
        {Step::kLift, "", false, "\r\033[K"},
        {Step::kLift, "", false, ""}}},
      {"below a line begun: the cursor stays after its text",
       true,
       {{Step::kShow, "3 of 9", true, kBelow + "3 of 9\033[K\0338"},
        {Step::kShow, "4 of 9", true, kBelow + "4 of 9\033[K\0338"},
        {Step::kLift, "", true, "\0337\033D\r\033[K\0338"}}},
      {"from the row below to a line of its own",
       true,
       {{Step::kShow, "3 of 9", true, kBelow + "3 of 9\033[K\0338"},
        {Step::kShow, "4 of 9", false, "\0337\033D\r\033[K\0338\r4 of 9\033[K"}}},
      {"cut to the terminal's width less one",
       true,
       {{Step::kShow, std::string(30, 'x'), false, "\r" + std::string(19, 'x') + "\033[K"}}},
      {"without escapes: blanks over what was shown",
       false,
       {{Step::kShow, "10 of 99", false, "\r10 of 99"},
        {Step::kShow, "9 of 99", false, "\r9 of 99 "},
        {Step::kLift, "", false, "\r       \r"}}},
      {"without escapes: none while a line is begun",
       false,
       {{Step::kShow, "3 of 9", false, "\r3 of 9"},
        {Step::kShow, "4 of 9", true, "\r      \r"},
        {Step::kLift, "", true, ""}}},
  };
  // Each case gets its own StatusLine, so no shown line carries over between cases.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    StatusLine line(c.escapes);
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.text);
      // Every Show gets 20 columns, so text is cut to 19 characters, as the 30-character case
      // expects.
      EXPECT_EQ(step.op == Step::kShow ? line.Show(step.text, 20, step.mid_line) : line.Lift(),
                step.bytes);
    }
  }
}

}  // namespace
}  // namespace mk::platform
