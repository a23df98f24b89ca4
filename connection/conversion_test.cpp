// The conversion step driven through the fake automation server: what the
// console shows, which calls reach the office, and what is left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "app/messages.h"
#include "app/run.h"
#include "platform/automation_call.h"
#include "testing/child_process.h"
#include "testing/fake_automation.h"
#include "testing/fake_console.h"
#include "testing/scoped_services.h"

namespace mk {
namespace {

using testing::FakeAutomation;
using testing::ScopedService;

// Each test gets a temporary directory holding a settings file and the documents, with automation
// calls going to fake_ and console output captured.
class ConversionTest : public ::testing::Test {
 protected:
  ConversionTest() {
    // The settings file sits where the XDG_CONFIG_HOME set below points; its Quality=90 is what
    // the first test finds in the filter data as "Quality=i4:90".
    dir_.WriteFile("config/MorvikMaker/mk.ini", "[GENERAL]\nQuality=90\n");
    run_.Connection = std::make_unique<TOOoWriter>();
    run_.OverwriteParam = "true";
  }

  // Writes a small file under docs and returns the path WriteFile gives back, which is the path
  // handed to ConvertDocument.
  std::string Document(const std::string& name) { return dir_.WriteFile("docs/" + name, "text"); }

  // Cuts at the last dot, so "docs/a.doc" gives "docs/a.pdf", the place the tests expect the PDF
  // beside its source.
  static std::string Pdf(const std::string& document) {
    return document.substr(0, document.rfind('.')) + ".pdf";
  }

  int Count(const std::string& member) const {
    auto members = fake_.Members();
    return static_cast<int>(std::count(members.begin(), members.end(), member));
  }

  testing::TempDir dir_;
  // Declared after dir_ because members are built in declaration order and this one needs the
  // directory's path.
  testing::WithEnv config_{"XDG_CONFIG_HOME", (dir_ / "config").c_str()};
  FakeAutomation fake_;
  // Declared after fake_, so it is destroyed before fake_ is.
  ScopedService<FakeAutomation> use_fake_{&fake_};
  testing::ScopedFakeConsole console_;
  // Declared last, so it is destroyed first: the connection inside ends its automation use while
  // the fake is still installed.
  RunState run_;
};

TEST_F(ConversionTest, ASuccessfulConversionRunsOneFullCycle) {
  const std::string doc = Document("a.doc");
  ConvertDocument(run_, doc, ConversionMode::kSingleFile);
  console_.console().Flush();

  EXPECT_EQ(console_.out(), "Convert " + doc + " to PDF...done.\r\n");
  EXPECT_TRUE(testing::PathExists(Pdf(doc)));
  std::vector<std::string> members = fake_.Members();
  // Drops the calls that MakePropertyValue repeats for each property struct, leaving the
  // conversion's main steps in order.
  members.erase(std::remove_if(members.begin(), members.end(),
                               [](const std::string& m) {
                                 return m == "Bridge_GetStruct" || m == "Name" || m == "Value";
                               }),
                members.end());
  EXPECT_EQ(members, (std::vector<std::string>{"CreateObject", "createInstance",
                                               "loadComponentFromURL", "Bridge_GetValueObject",
                                               "set", "StoreToURL", "Close", "Terminate"}));
  // The export options of the settings file reach the filter.
  const auto& set = *std::find_if(fake_.calls().begin(), fake_.calls().end(),
                                  [](const testing::FakeCall& c) { return c.member == "set"; });
  // values[1] is the filter data passed by reference to the value object's set call.
  EXPECT_NE(FakeAutomation::DescribeProperties(set.values[1]).find("Quality=i4:90"),
            std::string::npos);
  EXPECT_FALSE(run_.Connection->Connected());
}

// Each case makes one step fail; the status reads failed, the error line carries that case's text,
// and no PDF is left.
TEST_F(ConversionTest, FailuresAreReportedAsFailed) {
  const std::string doc = Document("a.doc");
  const struct {
    const char* what;
    std::function<void()> script;
    std::string error;
  } kCases[] = {
      {"no service manager",
       [&] { fake_.FailWithStatus("CreateObject", automation::kClassNotRegistered); },
       automation::texts::CreateFailed(automation::kClassNotRegistered,
                                       automation::kServiceManagerClassId)},
      {"load refused", [&] { fake_.FailWithException("loadComponentFromURL", "Kein Filter."); },
       "Kein Filter"},
      {"load gives nothing", [&] { fake_.ReturnNull("loadComponentFromURL"); },
       messages::DocumentNotLoaded(doc)},
      {"store refused", [&] { fake_.FailWithException("StoreToURL", "Schreibfehler"); },
       messages::PdfNotWritten(Pdf(doc))},
      {"store writes nothing", [&] { fake_.set_store_writes_file(false); },
       messages::PdfNotWritten(Pdf(doc))},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // A fresh console, so each case sees only its own output.
    testing::ScopedFakeConsole console;
    // A fresh connection per case, so nothing opened by the previous case carries over.
    run_.Connection = std::make_unique<TOOoWriter>();
    fake_.ClearCalls();
    // Restored on each round because the last case turns off writing the file.
    fake_.set_store_writes_file(true);
    c.script();
    ConvertDocument(run_, doc, ConversionMode::kSingleFile);
    console.console().Flush();
    // In single-file mode the error line ends the output, with no empty line after it.
    EXPECT_EQ(console.out(), "Convert " + doc + " to PDF...failed.\r\nError: " + c.error + "\r\n");
    EXPECT_FALSE(testing::PathExists(Pdf(doc)));
  }
}

// A failure inside a batch does not stop it: the next document goes through the same service
// manager the failed one used.
TEST_F(ConversionTest, ABatchGoesOnAfterAFailureThroughTheSameServiceManager) {
  const std::string docs[] = {Document("a.doc"), Document("b.html"), Document("c.doc")};
  // The second document fails after its load: it stays open.
  fake_.FailWithException("Getcurrentcontroller", "Kein Controller");
  for (const auto& doc : docs) ConvertDocument(run_, doc, ConversionMode::kBatch);
  console_.console().Flush();

  // In batch mode the error line is followed by an empty line.
  EXPECT_EQ(console_.out(), "Convert " + docs[0] + " to PDF...done.\r\n" + "Convert " + docs[1] +
                                " to PDF...failed.\r\n" + "Error: Kein Controller\r\n\r\n" +
                                "Convert " + docs[2] + " to PDF...done.\r\n");
  EXPECT_TRUE(testing::PathExists(Pdf(docs[2])));
  EXPECT_FALSE(testing::PathExists(Pdf(docs[1])));

  // Two service managers: the third document reused the second's. The
  // failed document was never closed.
  EXPECT_EQ(Count("CreateObject"), 2);
  std::vector<int> closed;
  for (const auto& call : fake_.calls()) {
    // Close is recorded per document instance; the expected {1, 3} shows the second document was
    // never closed.
    if (call.member == "Close") closed.push_back(call.instance);
  }
  EXPECT_EQ(closed, (std::vector<int>{1, 3}));
  const auto& last_create =
      *std::find_if(fake_.calls().rbegin(), fake_.calls().rend(),
                    [](const testing::FakeCall& c) { return c.member == "createInstance"; });
  // Instance 2 is the service manager made for the second document, so the third used it rather
  // than a new one.
  EXPECT_EQ(last_create.instance, 2);
}

}  // namespace
}  // namespace mk
