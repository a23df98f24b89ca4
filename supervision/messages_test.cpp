// The texts of the supervision, byte for byte.
#include "supervision/messages.h"

#include <gtest/gtest.h>

#include "supervision/console_interrupt.h"

namespace mk {
namespace {

// Both messages begin with "\r\n", so each starts a new line even after a progress text that ended
// without one.
TEST(SupervisionMessagesTest, MessagesStartOnALineOfTheirOwn) {
  EXPECT_EQ(supervision_messages::kTimeoutReached,
            "\r\nERROR: Conversion Timeout reached! - mk terminates, now!");
  EXPECT_EQ(supervision_messages::kConversionAborted,
            "\r\nConversion aborted! The progam will be terminated, please wait...");
}

// Codes 3, 4 and 7 and the largest uint32 fall in the gaps of the table, and each gives
// UNKNOWN_EVENT.
TEST(SupervisionMessagesTest, EveryEventCodeHasItsName) {
  const struct {
    uint32_t code;
    const char* name;
  } kCases[] = {
      {0, "CTRL_C_EVENT"},        {1, "CTRL_BREAK_EVENT"}, {2, "CTRL_CLOSE_EVENT"},
      {3, "UNKNOWN_EVENT"},       {4, "UNKNOWN_EVENT"},    {5, "CTRL_LOGOFF_EVENT"},
      {6, "CTRL_SHUTDOWN_EVENT"}, {7, "UNKNOWN_EVENT"},    {0xFFFFFFFFu, "UNKNOWN_EVENT"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    EXPECT_STREQ(ConsoleEventName(c.code), c.name);
  }
}

}  // namespace
}  // namespace mk
