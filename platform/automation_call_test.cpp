/*
 * Pins the automation texts letter for letter, passing NoSystemText or GermanSystemText as the
 * lookup so the results do not depend on the platform's message table. LateBoundCallTest installs
 * a FakeAutomation as the platform's services and creates the service manager through it. It then
 * clears the recorded calls, so each test sees only its own. The tests check the kind of call
 * sent, that results are stored only on success, and the error class and message of every failure
 * path.
 */
#include "platform/automation_call.h"

#include <gtest/gtest.h>

#include "testing/fake_automation.h"
#include "testing/scoped_services.h"

namespace mk::automation {
namespace {

using testing::FakeAutomation;
using testing::ScopedService;

std::string NoSystemText(HResult) { return ""; }
std::string GermanSystemText(HResult status) {
  // The trailing ". \r\n" checks that Status trims the looked-up text before using it.
  return status == kClassNotRegistered ? "Klasse nicht registriert. \r\n" : "";
}

TEST(AutomationTextsTest, AreTheRuntimeTextsLetterForLetter) {
  EXPECT_EQ(texts::Abort(), "Operation abgebrochen");
  EXPECT_EQ(texts::InterfaceNotSupported(), "Interface nicht unterstützt");
  EXPECT_EQ(texts::InvalidVariantOperation(), "Ungültige Variantenoperation");
  EXPECT_EQ(texts::NotAnAutomationObject(), "Variante referenziert kein Automatisierungsobjekt");
  EXPECT_EQ(texts::UnknownMember("StoreToURL"),
            "Die Methode 'StoreToURL' wird vom Automatisierungsobjekt nicht unterstützt");

  EXPECT_EQ(texts::Status(kDispMemberNotFound, NoSystemText), "OLE-Fehler 80020003");
  // A positive status is zero-padded to eight digits.
  EXPECT_EQ(texts::Status(0x00ABCDEF, NoSystemText), "OLE-Fehler 00ABCDEF");
  EXPECT_EQ(texts::Status(kClassNotRegistered, GermanSystemText), "Klasse nicht registriert");

  // A lower-case id checks that CreateFailed upper-cases it before appending.
  EXPECT_EQ(texts::CreateFailed(kClassNotRegistered, "{dc6f290f-60a5-4558-abdb-79029fa613a8}",
                                GermanSystemText),
            "Klasse nicht registriert, ClassID: {DC6F290F-60A5-4558-ABDB-79029FA613A8}");
  EXPECT_EQ(texts::CreateFailed(kServerExecFailure, kServiceManagerClassId, NoSystemText),
            "OLE-Fehler 80080005, ClassID: {DC6F290F-60A5-4558-ABDB-79029FA613A8}");
}

TEST(AutomationTextsTest, ExceptionTextIsTheTrimmedDescriptionElseTheCodesText) {
  const struct {
    const char* description;
    HResult code;
    const char* text;
  } kCases[] = {
      {"Datei nicht gefunden.", kOk, "Datei nicht gefunden"},
      {"Zeile 1.\r\n\t . .. ", kOk, "Zeile 1"},
      {"v1.2 kaputt", kOk, "v1.2 kaputt"},
      {"  innen  bleibt", kOk, "  innen  bleibt"},
      {"", kClassNotRegistered, "Klasse nicht registriert"},
      {" .\r\n", kDispTypeMismatch, "OLE-Fehler 80020005"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(texts::Exception({c.description, c.code}, GermanSystemText), c.text);
  }
}

class LateBoundCallTest : public ::testing::Test {
 protected:
  // Members are initialized in declaration order, so fake_ and use_fake_ are in place before
  // CreateObject runs in manager_'s initializer. ClearCalls then drops that creation from the
  // record.
  LateBoundCallTest() : manager_(CreateObject(kServiceManagerClassId)) { fake_.ClearCalls(); }

  // The message and class of the error that call raises; empty if none.
  template <typename Call>
  std::pair<std::string, std::string> ErrorOf(Call call) {
    try {
      call();
    } catch (const Error& e) {
      return {e.what(), e.ClassName()};
    }
    return {};
  }

  FakeAutomation fake_;
  ScopedService<FakeAutomation> use_fake_{&fake_};
  Variant manager_;
};

// Covers each call kind. With an argument and a result it is a method call. With no arguments and
// a result it is a get. With no result it is a method call. PutProperty sends a put with its one
// argument.
TEST_F(LateBoundCallTest, SendsTheKindOfCallThatFitsArgumentsAndResult) {
  Variant desktop, value_object, property;
  CallMethod(manager_, "createInstance", {Variant::Text("com.sun.star.frame.Desktop")}, &desktop);
  CallMethod(manager_, "Bridge_GetValueObject", {}, &value_object);
  CallMethod(desktop, "Terminate", {});
  CallMethod(manager_, "Bridge_GetStruct", {Variant::Text("x")}, &property);
  std::string name = "Hidden";
  PutProperty(property, "Name", Variant::TextRef(&name));

  EXPECT_EQ(fake_.Lines(),
            (std::vector<std::string>{
                "ServiceManager.createInstance method(text:com.sun.star.frame.Desktop)",
                "ServiceManager.Bridge_GetValueObject get()",
                "Desktop.Terminate method()",
                "ServiceManager.Bridge_GetStruct method(text:x)",
                "Struct.Name put(ref(text):Hidden)",
            }));
  EXPECT_EQ(FakeAutomation::Describe(desktop), "object:Desktop");
}

TEST_F(LateBoundCallTest, StoresTheResultOnlyWhenTheCallSucceeds) {
  fake_.FailWithException("createInstance", "kaputt");
  // The expectations below show the first call failing with an exception and the second returning
  // null.
  fake_.ReturnNull("createInstance", 2);
  Variant target = Variant::Text("before");
  EXPECT_THROW(CallMethod(manager_, "createInstance", {Variant::Text("x")}, &target), Error);
  // The failed call left target as it was, not emptied.
  EXPECT_EQ(FakeAutomation::Describe(target), "text:before");
  CallMethod(manager_, "createInstance", {Variant::Text("x")}, &target);
  EXPECT_TRUE(target.IsNull());
}

TEST_F(LateBoundCallTest, RaisesTheTextOfEachFailure) {
  Variant plain;
  // The first Bridge_GetStruct call yields an object without automation, kept in plain for the "no
  // automation" case.
  fake_.ReturnNoAutomation("Bridge_GetStruct", 1);
  CallMethod(manager_, "Bridge_GetStruct", {Variant::Text("x")}, &plain);
  fake_.FailWithException("Bridge_GetStruct", "Keine Struktur. ", kOk, 2);
  // An exception with an empty description is reported with the text of its code, under the
  // exception class, not the system-error class.
  fake_.FailWithException("Bridge_GetStruct", "", kDispMemberNotFound, 3);
  fake_.FailWithStatus("Bridge_GetStruct", kDispMemberNotFound, 4);
  fake_.FailWithStatus("Bridge_GetStruct", kDispUnknownName, 5);

  const struct {
    const char* what;
    Variant target;
    const char* member;
    std::string message;
    const char* class_name;
  } kCases[] = {
      {"empty", Variant(), "Close", texts::InvalidVariantOperation(), kInvalidOpErrorClass},
      {"null", Variant::Null(), "Close", texts::InvalidVariantOperation(), kInvalidOpErrorClass},
      {"text", Variant::Text("x"), "Close", texts::InvalidVariantOperation(), kInvalidOpErrorClass},
      {"number", Variant::Int32(1), "Close", texts::InvalidVariantOperation(),
       kInvalidOpErrorClass},
      {"boolean", Variant::Bool(true), "Close", texts::InvalidVariantOperation(),
       kInvalidOpErrorClass},
      {"no automation", plain, "Close", texts::NotAnAutomationObject(), kNotObjectErrorClass},
      {"unknown name", manager_, "storeToUrl", texts::UnknownMember("storeToUrl"), kOleErrorClass},
      {"exception", manager_, "Bridge_GetStruct", "Keine Struktur", kOleExceptionClass},
      {"exception without text", manager_, "Bridge_GetStruct", texts::Status(kDispMemberNotFound),
       kOleExceptionClass},
      {"status", manager_, "Bridge_GetStruct", texts::Status(kDispMemberNotFound),
       kOleSysErrorClass},
      {"name refused", manager_, "Bridge_GetStruct", texts::UnknownMember("Bridge_GetStruct"),
       kOleErrorClass},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Variant result;
    auto error = ErrorOf([&] { CallMethod(c.target, c.member, {Variant::Text("x")}, &result); });
    EXPECT_EQ(error.first, c.message);
    EXPECT_EQ(error.second, c.class_name);
    // Every failure leaves result empty, because Invoke stores it only after success.
    EXPECT_TRUE(result.IsEmpty());
  }
}

TEST_F(LateBoundCallTest, CreateObjectRaisesTheCreationTexts) {
  fake_.FailWithStatus("CreateObject", kServerExecFailure);
  // Together with the line above, the expectations show the first creation failing with a status,
  // the second yielding no automation, and the third succeeding.
  fake_.ReturnNoAutomation("CreateObject", 2);
  auto failure = ErrorOf([] { CreateObject(kServiceManagerClassId); });
  EXPECT_EQ(failure.first, texts::CreateFailed(kServerExecFailure, kServiceManagerClassId));
  EXPECT_EQ(failure.second, kOleSysErrorClass);
  auto no_interface = ErrorOf([] { CreateObject(kServiceManagerClassId); });
  EXPECT_EQ(no_interface.first, "Interface nicht unterstützt");
  EXPECT_EQ(no_interface.second, kIntfCastErrorClass);
  EXPECT_EQ(FakeAutomation::Describe(CreateObject(kServiceManagerClassId)),
            "object:ServiceManager");
}

}  // namespace
}  // namespace mk::automation
