/*
 * Tests the office connection object against the fake automation server, which records each call
 * as a line naming receiver, member, kind and arguments. Most tests compare the exact call lines
 * or members, plus the connected and loaded state, after a full cycle, a repeated call or a
 * scripted failure. Failures are made with the fake's exception, status or null-return scripting,
 * and the thrown text is read through ErrorMessageOf.
 */
#include "connection/openoffice_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "formats/paths.h"
#include "platform/automation_call.h"
#include "platform/file_url.h"
#include "testing/fake_automation.h"
#include "testing/scoped_services.h"

namespace mk {
namespace {

using automation::Variant;
using testing::ErrorMessageOf;
using testing::FakeAutomation;
using testing::ScopedService;
using Lines = std::vector<std::string>;

// The line recorded when Connect creates the service manager.
const std::string kCreate =
    std::string("Factory.CreateObject create(text:") + automation::kServiceManagerClassId + ")";
// The two load properties as MakePropertyValue builds them: a struct from the service manager,
// then its Name and Value put by reference; true shows as -1 and false as 0.
const Lines kLoadArgs = {
    "ServiceManager.Bridge_GetStruct method(text:com.sun.star.beans.PropertyValue)",
    "Struct.Name put(ref(text):Hidden)",
    "Struct.Value put(ref(variant):bool:-1)",
    "ServiceManager.Bridge_GetStruct method(text:com.sun.star.beans.PropertyValue)",
    "Struct.Name put(ref(text):ReadOnly)",
    "Struct.Value put(ref(variant):bool:0)",
};
// The calls OpenDocument adds after a load, made only when the name counts as HTML.
const Lines kLayoutOff = {
    "Document.Getcurrentcontroller get()",
    "Controller.getviewsettings get()",
    "ViewSettings.ShowOnlineLayout put(bool:0)",
};

Lines Concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The load call line for path; its URL comes from the same FileUrl the object uses, so the test
// follows whatever encoding FileUrl applies.
std::string LoadLine(const std::string& path) {
  return "Desktop.loadComponentFromURL method(text:" + platform::FileUrl(path) +
         ", text:_blank, i4:0, ref(variant):array[2])";
}

class TOOoWriterTest : public ::testing::Test {
 protected:
  // Stores write no file here; these tests look only at calls and state.
  TOOoWriterTest() { fake_.set_store_writes_file(false); }

  /// Connects and loads path, then forgets those calls.
  void Open(const std::string& path) {
    writer_->Connect();
    writer_->OpenDocument(path);
    fake_.ClearCalls();
  }

  /// The filter data as the conversion step hands it over.
  static Variant SomeFilterData() { return Variant::Array({Variant::Text("entry")}); }

  // The presence of the service manager and the document must agree with the connected and loaded
  // flags.
  void ExpectState(bool connected, bool loaded) {
    EXPECT_EQ(writer_->Connected(), connected);
    EXPECT_EQ(writer_->ServiceManager().IsPresent(), connected);
    EXPECT_EQ(writer_->DocumentLoaded(), loaded);
    EXPECT_EQ(writer_->Document().IsPresent(), loaded);
  }

  FakeAutomation fake_;
  ScopedService<FakeAutomation> use_fake_{&fake_};
  std::unique_ptr<TOOoWriter> writer_ = std::make_unique<TOOoWriter>();
};

// A whole connect, open, export, close and disconnect cycle, with "#" and a space in the names;
// Disconnect adds no call because CloseDocument already unloaded the document.
TEST_F(TOOoWriterTest, AFullCycleMakesExactlyTheseCalls) {
  const std::string source = "/docs/Report #1.doc";
  const std::string pdf = "/out/Report #1.pdf";
  Variant filter_data = SomeFilterData();

  EXPECT_TRUE(writer_->Connect());
  EXPECT_TRUE(writer_->OpenDocument(source));
  writer_->ExportToPdf(pdf, filter_data);
  writer_->CloseDocument();
  writer_->Disconnect();

  EXPECT_EQ(
      fake_.Lines(),
      Concat({{kCreate, "ServiceManager.createInstance method(text:com.sun.star.frame.Desktop)"},
              kLoadArgs,
              {LoadLine(source),
               "ServiceManager.Bridge_GetStruct method(text:com.sun.star.beans.PropertyValue)",
               "Struct.Name put(ref(text):FilterName)",
               "Struct.Value put(ref(variant):text:writer_pdf_Export)",
               "ServiceManager.Bridge_GetValueObject get()",
               "ValueObject.set method(text:[]com.sun.star.beans.PropertyValue, "
               "ref(variant):array[1])",
               "ServiceManager.Bridge_GetStruct method(text:com.sun.star.beans.PropertyValue)",
               "Struct.Name put(ref(text):FilterData)",
               "Struct.Value put(ref(variant):object:ValueObject)",
               "Document.StoreToURL method(text:" + platform::FileUrl(pdf) +
                   ", ref(variant):array[2])",
               "Document.Close method(bool:0)", "Desktop.Terminate method()"}}));

  const auto& calls = fake_.calls();
  // calls[8] is the load call; its fourth argument is the load properties array.
  EXPECT_EQ(FakeAutomation::DescribeProperties(calls[8].values[3]),
            "Hidden=bool:-1, ReadOnly=bool:0");
  // calls[13] is set; its second argument is the caller's filter data.
  EXPECT_EQ(FakeAutomation::DescribeProperties(calls[13].values[1]), "text:entry");
  // calls[17] is StoreToURL; its properties are the filter name and the value object.
  EXPECT_EQ(FakeAutomation::DescribeProperties(calls[17].values[1]),
            "FilterName=text:writer_pdf_Export, FilterData=object:ValueObject");
  // After the cycle every reference is released, the desktop too.
  ExpectState(false, false);
  EXPECT_TRUE(writer_->Desktop().IsEmpty());
}

// A new object makes no automation call from export, close or disconnect, and opening or building
// a property throws before any call because there is no service manager.
TEST_F(TOOoWriterTest, ANewObjectCallsNothingAndCannotOpen) {
  EXPECT_EQ(fake_.thread_inits(), 1);
  Variant filter_data = SomeFilterData();
  writer_->ExportToPdf("/out/a.pdf", filter_data);
  writer_->CloseDocument();
  writer_->Disconnect();
  EXPECT_EQ(ErrorMessageOf([&] { writer_->OpenDocument("/docs/a.doc"); }), "Operation abgebrochen");
  // Without a service manager the struct request fails with the variant error text rather than the
  // abort error.
  EXPECT_EQ(ErrorMessageOf([&] { writer_->MakePropertyValue("Hidden", Variant::Bool(true)); }),
            "Ungültige Variantenoperation");
  EXPECT_TRUE(fake_.calls().empty());
  ExpectState(false, false);

  writer_.reset();
  EXPECT_EQ(fake_.thread_uninits(), 1);
}

// Two Connect calls make one creation; after Disconnect a new one is made.
TEST_F(TOOoWriterTest, ConnectCreatesTheServiceManagerOnceUntilDisconnected) {
  EXPECT_TRUE(writer_->Connect());
  EXPECT_TRUE(writer_->Connect());
  writer_->Disconnect();
  ExpectState(false, false);
  EXPECT_TRUE(writer_->Connect());
  EXPECT_EQ(fake_.Lines(), (Lines{kCreate, kCreate}));
  EXPECT_EQ(FakeAutomation::Describe(writer_->ServiceManager()), "object:ServiceManager");
}

// Two scripted creation failures, then a normal one: each failed Connect leaves the object
// unconnected, and the third call connects.
TEST_F(TOOoWriterTest, ConnectFailuresLeaveItUnconnected) {
  fake_.FailWithStatus("CreateObject", automation::kClassNotRegistered);
  fake_.ReturnNoAutomation("CreateObject", 2);
  EXPECT_EQ(ErrorMessageOf([&] { writer_->Connect(); }),
            automation::texts::CreateFailed(automation::kClassNotRegistered,
                                            automation::kServiceManagerClassId));
  ExpectState(false, false);
  EXPECT_EQ(ErrorMessageOf([&] { writer_->Connect(); }), "Interface nicht unterstützt");
  ExpectState(false, false);
  EXPECT_TRUE(writer_->Connect());
}

// Each case loads first.doc, then opens the case path over it, so the expected lines start with
// the second open's createInstance.
TEST_F(TOOoWriterTest, SwitchesOffTheOnlineLayoutOnlyForHtmlNames) {
  // ".htm" in a folder name makes no HTML document, whatever separates folders here.
  const std::string in_htm_folder = std::string("/docs.htm") + platform::kPathSeparator + "README";
  const struct {
    std::string path;
    bool html;
  } kCases[] = {
      {"/docs/a.html", true},     {"/docs/a.HTM", true},    {"/docs/a.htmx", true},
      {"/docs/a#.Htm", true},     {"/docs/a.xhtml", false}, {"/docs/a.mhtml", false},
      {"/docs/a.txt", false},     {"/docs/README", false},  {in_htm_folder, false},
      {"/docs/a.htm.txt", false},
  };
  // ".htmx" matches because ".htm" is searched anywhere in the extension, "a#.Htm" because letter
  // case folds, and "a.htm.txt" fails because only the last extension counts.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    Open("/docs/first.doc");
    EXPECT_TRUE(writer_->OpenDocument(c.path));
    EXPECT_EQ(writer_->IsHtml(), c.html);
    Lines expected =
        Concat({{"ServiceManager.createInstance method(text:com.sun.star.frame.Desktop)"},
                kLoadArgs,
                {LoadLine(c.path)},
                c.html ? kLayoutOff : Lines{}});
    EXPECT_EQ(fake_.Lines(), expected);
  }
}

// Each round makes one of the two lookups give null: the load still counts, that lookup is the
// last call, and no ShowOnlineLayout put follows.
TEST_F(TOOoWriterTest, AnAbsentControllerOrViewSettingsSkipsTheLayoutStep) {
  for (const char* member : {"Getcurrentcontroller", "getviewsettings"}) {
    SCOPED_TRACE(member);
    writer_->Connect();
    fake_.ClearCalls();
    fake_.ReturnNull(member);
    EXPECT_TRUE(writer_->OpenDocument("/docs/a.html"));
    ExpectState(true, true);
    Lines members = fake_.Members();
    EXPECT_EQ(members.back(), member);
    EXPECT_EQ(std::count(members.begin(), members.end(), "ShowOnlineLayout"), 0);
  }
}

// A null load leaves the object unloaded, yet the HTML flag and the new desktop are set, and
// export and close then make no call.
TEST_F(TOOoWriterTest, ALoadThatGivesNothingLeavesTheDocumentUnloaded) {
  writer_->Connect();
  fake_.ReturnNull("loadComponentFromURL");
  EXPECT_FALSE(writer_->OpenDocument("/docs/a.HTML"));
  ExpectState(true, false);
  EXPECT_TRUE(writer_->IsHtml());
  EXPECT_EQ(FakeAutomation::Describe(writer_->Desktop()), "object:Desktop");
  EXPECT_EQ(fake_.Members().back(), "loadComponentFromURL");

  fake_.ClearCalls();
  Variant filter_data = SomeFilterData();
  writer_->ExportToPdf("/out/a.pdf", filter_data);
  writer_->CloseDocument();
  EXPECT_TRUE(fake_.calls().empty());
  EXPECT_EQ(FakeAutomation::Describe(writer_->Desktop()), "object:Desktop");
}

// A second open with no close in between makes no Close or Terminate; the later CloseDocument
// terminates only desktop instance 2.
TEST_F(TOOoWriterTest, OpeningAgainLoadsInPlaceWithoutClosing) {
  Open("/docs/a.doc");
  EXPECT_TRUE(writer_->OpenDocument("/docs/b.doc"));
  Lines members = fake_.Members();
  EXPECT_EQ(std::count(members.begin(), members.end(), "Close"), 0);
  EXPECT_EQ(std::count(members.begin(), members.end(), "Terminate"), 0);
  writer_->CloseDocument();
  // The second desktop is the one terminated.
  EXPECT_EQ(fake_.calls().back().member, "Terminate");
  EXPECT_EQ(fake_.calls().back().instance, 2);
}

// Each case makes one call of a reopen throw; the earlier document still counts as loaded, while
// the desktop, document and HTML flag change only if their step ran before the throw.
TEST_F(TOOoWriterTest, OpenDocumentFailuresKeepWhatWasDone) {
  const struct {
    const char* member;
    bool new_desktop;
    bool new_document;
    bool html;
  } kCases[] = {
      {"createInstance", false, false, false},
      {"Bridge_GetStruct", true, false, false},
      {"Value", true, false, false},
      {"loadComponentFromURL", true, false, false},
      {"Getcurrentcontroller", true, true, true},
      {"ShowOnlineLayout", true, true, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.member);
    writer_ = std::make_unique<TOOoWriter>();
    Open("/docs/a.txt");
    Variant old_desktop = writer_->Desktop();
    Variant old_document = writer_->Document();
    fake_.FailWithException(c.member, "Datei nicht gefunden. ");
    // The expected message lacks the trailing ". " of the scripted text.
    EXPECT_EQ(ErrorMessageOf([&] { writer_->OpenDocument("/docs/b.html"); }),
              "Datei nicht gefunden");
    EXPECT_EQ(writer_->Desktop().AsObject() != old_desktop.AsObject(), c.new_desktop);
    EXPECT_EQ(writer_->Document().AsObject() != old_document.AsObject(), c.new_document);
    ExpectState(true, true);
    EXPECT_EQ(writer_->IsHtml(), c.html);
  }
}

// A failure at any export step is absorbed: the failing call is the last one recorded, the state
// stays connected and loaded, and the caller's filter data is still the same one-entry array.
TEST_F(TOOoWriterTest, ExportToPdfAbsorbsEveryFailure) {
  for (const char* member : {"Bridge_GetStruct", "Bridge_GetValueObject", "set", "StoreToURL"}) {
    SCOPED_TRACE(member);
    Open("/docs/a.doc");
    fake_.FailWithException(member, "kaputt");
    Variant filter_data = SomeFilterData();
    writer_->ExportToPdf("/out/a.pdf", filter_data);
    EXPECT_EQ(fake_.Members().back(), member);
    ExpectState(true, true);
    EXPECT_EQ(FakeAutomation::Describe(filter_data), "array[1]");
  }
  Open("/docs/a.doc");
  // With a null value object the export records nothing after Bridge_GetValueObject.
  fake_.ReturnNull("Bridge_GetValueObject");
  Variant filter_data = SomeFilterData();
  writer_->ExportToPdf("/out/a.pdf", filter_data);
  EXPECT_EQ(fake_.Members().back(), "Bridge_GetValueObject");
}

// A throwing Close keeps the document loaded, and a later Disconnect closes it without error; a
// throwing Terminate comes after the document is cleared, so only the desktop is left.
TEST_F(TOOoWriterTest, CloseDocumentFailuresKeepTheirOrder) {
  Open("/docs/a.doc");
  fake_.FailWithException("Close", "kaputt");
  EXPECT_EQ(ErrorMessageOf([&] { writer_->CloseDocument(); }), "kaputt");
  ExpectState(true, true);
  EXPECT_EQ(ErrorMessageOf([&] { writer_->Disconnect(); }), "(no error)");
  ExpectState(false, false);

  Open("/docs/a.doc");
  fake_.FailWithException("Terminate", "kaputt");
  EXPECT_EQ(ErrorMessageOf([&] { writer_->CloseDocument(); }), "kaputt");
  ExpectState(true, false);
  EXPECT_FALSE(writer_->Desktop().IsEmpty());
}

// Disconnect closes first; if that Close fails with a status, the object stays connected and
// loaded.
TEST_F(TOOoWriterTest, DisconnectClosesAnOpenDocumentFirst) {
  Open("/docs/a.doc");
  writer_->Disconnect();
  EXPECT_EQ(fake_.Lines(), (Lines{"Document.Close method(bool:0)", "Desktop.Terminate method()"}));
  ExpectState(false, false);
  EXPECT_TRUE(writer_->Desktop().IsEmpty());

  Open("/docs/a.doc");
  fake_.FailWithStatus("Close", automation::kRpcDisconnected);
  EXPECT_EQ(ErrorMessageOf([&] { writer_->Disconnect(); }),
            automation::texts::Status(automation::kRpcDisconnected));
  ExpectState(true, true);
}

// Destruction makes no office call, yet it releases the document so the weak pointer expires, and
// it ends thread use once.
TEST_F(TOOoWriterTest, DestructionReleasesEveryReferenceBeforeEndingAutomation) {
  Open("/docs/a.doc");
  std::weak_ptr<automation::Object> document = writer_->Document().AsObject();
  writer_.reset();
  EXPECT_TRUE(document.expired());
  EXPECT_EQ(fake_.thread_uninits(), 1);
  EXPECT_TRUE(fake_.calls().empty());
}

}  // namespace
}  // namespace mk
