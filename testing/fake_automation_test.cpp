/*
 * Tests how FakeAutomation reads a fault script: one case checks that script lines pick calls by
 * position in calls() or by member and occurrence, and one checks that unreadable lines are
 * refused with an error that quotes the line.
 */
#include "testing/fake_automation.h"

#include <gtest/gtest.h>

#include "platform/automation_call.h"
#include "testing/scoped_services.h"

namespace mk::testing {
namespace {

using automation::Variant;

TEST(FakeAutomationTest, ScriptChoosesCallsByIndexOrMemberAndOccurrence) {
  FakeAutomation fake;
  ScopedService<FakeAutomation> use_fake(&fake);
  std::string error;
  ASSERT_TRUE(
      fake.LoadScript("# faults\r\n"
                      "null @1\n"
                      "exception Bridge_GetStruct:2 80020005 Zweiter Aufruf.\n"
                      "status Bridge_GetValueObject 80010108\n",
                      &error))
      << error;
  // Creating the manager is call 0, so "null @1" acts on the first Bridge_GetStruct call below,
  // and "Bridge_GetStruct:2" on the second.
  Variant manager = automation::CreateObject(automation::kServiceManagerClassId);
  Variant first, second, third;
  automation::CallMethod(manager, "Bridge_GetStruct", {Variant::Text("t")}, &first);
  EXPECT_EQ(ErrorMessageOf([&] {
              automation::CallMethod(manager, "Bridge_GetStruct", {Variant::Text("t")}, &second);
            }),
            "Zweiter Aufruf");
  // Third Bridge_GetStruct call matches no fault, so it returns a real Struct object.
  automation::CallMethod(manager, "Bridge_GetStruct", {Variant::Text("t")}, &third);
  EXPECT_EQ(ErrorMessageOf([&] { automation::CallMethod(manager, "Bridge_GetValueObject", {}); }),
            automation::texts::Status(automation::kRpcDisconnected));
  EXPECT_TRUE(first.IsNull());
  EXPECT_EQ(FakeAutomation::Describe(third), "object:Struct");
}

TEST(FakeAutomationTest, ScriptRefusesLinesItCannotRead) {
  // Each line lacks something: a selector, a numeric index, a status, a hex code, a known action,
  // or an occurrence of 1 or more.
  for (const char* line : {"null", "null @x", "status Close", "exception Close zz text",
                           "explode Close", "null Close:0"}) {
    SCOPED_TRACE(line);
    FakeAutomation fake;
    std::string error;
    EXPECT_FALSE(fake.LoadScript(line, &error));
    EXPECT_NE(error.find(line), std::string::npos);
  }
}

}  // namespace
}  // namespace mk::testing
