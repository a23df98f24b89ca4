// The COM implementation of the late-bound call model against a test server
// of this process (registered with CoRegisterClassObject): how arguments are
// encoded, how results and references come back, how failures are reported.
#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/automation.h"

namespace mk::automation {
namespace {

// {0E3A5C71-2B6D-4F08-8C1E-7A9D3B5F6E24} and a class that offers IUnknown only.
constexpr char kEchoClassId[] = "{0E3A5C71-2B6D-4F08-8C1E-7A9D3B5F6E24}";
// The echo class id and this one differ only in their last digit; SetUp registers both in this
// process, and CreatingObjects uses a third id that is never registered.
constexpr char kPlainClassId[] = "{0E3A5C71-2B6D-4F08-8C1E-7A9D3B5F6E25}";

CLSID ClsidOf(const char* text) {
  // A braced class id is always 38 characters, so exactly that many chars are widened one by one;
  // a shorter text would be read past its end.
  std::wstring wide(text, text + 38);
  CLSID clsid;
  ::CLSIDFromString(&wide[0], &clsid);
  return clsid;
}

/// What the echo server saw of its last "Record" call.
struct Seen {
  WORD flags = 0;
  std::vector<VARTYPE> types;  // in COM order: the last argument first
  std::vector<DISPID> named;
  std::vector<LONG> ints;   // VT_I4, VT_BOOL, VT_UI1 values, COM order
  std::wstring first_text;  // the text of the last VT_BSTR or VT_BSTR|VT_BYREF
  LONG array_lower = -1;
  LONG array_count = -1;  // of an array behind VT_VARIANT|VT_BYREF
};

// The server that every test calls through the model: each DISPID below picks a fixed behaviour in
// Invoke, and Record keeps what it saw in seen for the test to inspect.
class EchoServer : public IDispatch {
 public:
  // Ids run from kEcho = 1 to kShort = 7; GetIdOfNames hands them out by name, and any other id
  // reaches Invoke's DISP_E_MEMBERNOTFOUND.
  enum : DISPID { kEcho = 1, kRecord, kMutate, kFail, kFailLater, kTypedArray, kShort };

  Seen seen;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      AddRef();
      *out = static_cast<IDispatch*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // The count never triggers a delete, since the object belongs to the fixture and must outlive
  // every COM reference to it.
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }  // lives on the test's stack
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    static const struct {
      const wchar_t* name;
      DISPID id;
    } kNames[] = {{L"Echo", kEcho},  {L"Record", kRecord},       {L"Mutate", kMutate},
                  {L"Fail", kFail},  {L"FailLater", kFailLater}, {L"TypedArray", kTypedArray},
                  {L"Short", kShort}};
    // Only a single name per call is answered, with no named-argument ids; GetIdOfName asks for
    // one member at a time.
    if (count != 1) return E_INVALIDARG;
    for (const auto& n : kNames) {
      if (lstrcmpW(n.name, names[0]) == 0) {
        *ids = n.id;
        return S_OK;
      }
    }
    return DISP_E_UNKNOWNNAME;
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* info, UINT*) override {
    switch (id) {
      case kEcho:
        // VariantCopyInd copies the one argument into the result and follows a by-reference
        // argument to its value; no arguments, or no result slot, gives DISP_E_BADPARAMCOUNT,
        // which FailuresReport... expects as kDispBadParamCount.
        return params->cArgs == 1 && result ? ::VariantCopyInd(result, &params->rgvarg[0])
                                            : DISP_E_BADPARAMCOUNT;
      case kRecord:
        Record(flags, *params);
        return S_OK;
      case kMutate:
        // Each argument is rewritten through its reference, so the caller sees the new values only
        // if its references point back at its own storage.
        for (UINT i = 0; i < params->cArgs; ++i) {
          VARIANT& arg = params->rgvarg[i];
          if (arg.vt == (VT_BSTR | VT_BYREF)) {
            ::SysFreeString(*arg.pbstrVal);
            *arg.pbstrVal = ::SysAllocString(L"changed");
          } else if (arg.vt == (VT_VARIANT | VT_BYREF)) {
            ::VariantClear(arg.pvarVal);
            arg.pvarVal->vt = VT_I4;
            arg.pvarVal->lVal = 42;
          }
        }
        return S_OK;
      case kFail:
        *info = EXCEPINFO();
        // The description keeps its trailing blank and CR LF; the test checks that the exception
        // carries the text exactly as the server wrote it.
        info->bstrDescription = ::SysAllocString(L"Die Datei fehlt. \r\n");
        info->scode = static_cast<SCODE>(0x80040201);
        return DISP_E_EXCEPTION;
      case kFailLater:
        *info = EXCEPINFO();
        // Description and code are left empty here and filled only when the caller runs FillIn;
        // the FailLater test expects both to arrive, so the caller must make that deferred call.
        info->pfnDeferredFillIn = &FillIn;
        return DISP_E_EXCEPTION;
      case kTypedArray: {
        // A zero-based typed array of three VT_I4 values 10, 20, 30 (i = 0, 1, 2 times ten plus
        // ten), unlike the VT_ARRAY|VT_VARIANT arrays the model sends.
        SAFEARRAY* array = ::SafeArrayCreateVector(VT_I4, 0, 3);
        for (LONG i = 0; i < 3; ++i) {
          LONG value = (i + 1) * 10;
          ::SafeArrayPutElement(array, &i, &value);
        }
        result->vt = VT_ARRAY | VT_I4;
        result->parray = array;
        return S_OK;
      }
      case kShort:
        // A VT_I2 has no kind of its own in the model; the test expects -7 back as i4:-7.
        result->vt = VT_I2;
        result->iVal = -7;
        return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  static HRESULT STDAPICALLTYPE FillIn(EXCEPINFO* info) {
    info->bstrDescription = ::SysAllocString(L"Später gefüllt...");
    info->scode = E_FAIL;
    return S_OK;
  }

  void Record(WORD flags, const DISPPARAMS& params) {
    // The old record is replaced as a whole, so no field from an earlier call survives into this
    // one.
    seen = Seen();
    seen.flags = flags;
    for (UINT i = 0; i < params.cNamedArgs; ++i) seen.named.push_back(params.rgdispidNamedArgs[i]);
    for (UINT i = 0; i < params.cArgs; ++i) {
      const VARIANT& arg = params.rgvarg[i];
      seen.types.push_back(arg.vt);
      if (arg.vt == VT_I4) seen.ints.push_back(arg.lVal);
      if (arg.vt == VT_BOOL) seen.ints.push_back(arg.boolVal);
      if (arg.vt == VT_UI1) seen.ints.push_back(arg.bVal);
      if (arg.vt == VT_BSTR) seen.first_text = arg.bstrVal;
      if (arg.vt == (VT_BSTR | VT_BYREF)) seen.first_text = *arg.pbstrVal;
      // Only a reference to a variant-array is measured; for a two-element array with lower bound
      // 0 the upper bound is 1, so the count is 1 - 0 + 1 = 2.
      if (arg.vt == (VT_VARIANT | VT_BYREF) && arg.pvarVal->vt == (VT_ARRAY | VT_VARIANT)) {
        LONG upper = 0;
        ::SafeArrayGetLBound(arg.pvarVal->parray, 1, &seen.array_lower);
        ::SafeArrayGetUBound(arg.pvarVal->parray, 1, &upper);
        seen.array_count = upper - seen.array_lower + 1;
      }
    }
  }

  // Starts at one for the fixture's own hold, so the count does not reach zero while COM
  // references are released.
  ULONG refs_ = 1;
};

/// An object without automation.
class PlainObject : public IUnknown {
 public:
  // Only IUnknown is offered, so asking for IDispatch fails and CreateObject on this class reports
  // kNoInterface.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = iid == IID_IUnknown ? static_cast<IUnknown*>(this) : nullptr;
    return *out ? S_OK : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

class Factory : public IClassFactory {
 public:
  explicit Factory(IUnknown* object) : object_(object) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = (iid == IID_IUnknown || iid == IID_IClassFactory) ? static_cast<IClassFactory*>(this)
                                                             : nullptr;
    return *out ? S_OK : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // The outer object is ignored and every call hands out the same instance, so each object created
  // for a class id is the fixture's one server.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID iid, void** out) override {
    return object_->QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  IUnknown* object_;
};

class AutomationComTest : public ::testing::Test {
 protected:
  // COM must be set up on the thread before the class objects can be registered, and both must be
  // in place before CreateObject looks the echo class up.
  void SetUp() override {
    factory_->InitializeThread();
    ASSERT_EQ(::CoRegisterClassObject(ClsidOf(kEchoClassId), &echo_factory_, CLSCTX_INPROC_SERVER,
                                      REGCLS_MULTIPLEUSE, &echo_cookie_),
              S_OK);
    ASSERT_EQ(::CoRegisterClassObject(ClsidOf(kPlainClassId), &plain_factory_, CLSCTX_INPROC_SERVER,
                                      REGCLS_MULTIPLEUSE, &plain_cookie_),
              S_OK);
    ASSERT_EQ(factory_->CreateObject(kEchoClassId, &echo_), kOk);
    ASSERT_TRUE(echo_ && echo_->SupportsAutomation());
  }
  void TearDown() override {
    // The model's reference is dropped while COM is still up; only then are the classes revoked
    // and the thread's COM closed.
    echo_.reset();
    ::CoRevokeClassObject(echo_cookie_);
    ::CoRevokeClassObject(plain_cookie_);
    factory_->UninitializeThread();
  }

  /// Calls member on object; the status of the call.
  HResult Call(Object& object, const std::string& member, CallKind kind, std::vector<Variant> args,
               Variant* result = nullptr, ExceptionInfo* exception = nullptr) {
    DispId id = 0;
    HResult status = object.GetIdOfName(member, &id);
    if (Failed(status)) return status;
    ExceptionInfo ignored;
    // Errors the caller does not ask about go to a local ExceptionInfo, so Invoke always has
    // somewhere to write them.
    return object.Invoke(id, kind, &args, result, exception ? exception : &ignored);
  }

  Variant Echo(const Variant& value) {
    // Preset to a text, so a call that leaves the result untouched shows up as a wrong value
    // rather than an empty one.
    Variant result = Variant::Text("untouched");
    EXPECT_EQ(Call(*echo_, "Echo", CallKind::kMethod, {value}, &result), kOk);
    return result;
  }

  std::unique_ptr<ObjectFactory> factory_ = ObjectFactory::CreateReal();
  EchoServer echo_server_;
  PlainObject plain_object_;
  Factory echo_factory_{&echo_server_};
  Factory plain_factory_{&plain_object_};
  DWORD echo_cookie_ = 0;
  DWORD plain_cookie_ = 0;
  ObjectRef echo_;
};

std::string Show(const Variant& v) {
  switch (v.kind()) {
    case Variant::Kind::kEmpty:
      return "empty";
    case Variant::Kind::kNull:
      return "null";
    case Variant::Kind::kBool:
      return v.AsBool() ? "bool:true" : "bool:false";
    case Variant::Kind::kUInt8:
      return "ui8:" + std::to_string(v.AsUInt8());
    case Variant::Kind::kInt32:
      return "i4:" + std::to_string(v.AsInt32());
    case Variant::Kind::kText:
      return "text:" + v.AsText();
    case Variant::Kind::kArray: {
      std::string out = "[";
      for (const auto& item : v.AsArray()) out += Show(item) + ",";
      return out + "]";
    }
    case Variant::Kind::kObject:
      return v.AsObject() ? "object" : "object:none";
    // Every kind not named above, the by-reference kinds among them, prints the same.
    default:
      return "reference";
  }
}

TEST_F(AutomationComTest, ValuesCrossCOMAndComeBackUnchanged) {
  // The minimum Int32 is written as -2147483647 - 1 because 2147483648 does not fit an int; the
  // text literal is split after \xdf so the "e" is not read as part of that hex escape.
  const Variant kCases[] = {
      Variant(),
      Variant::Null(),
      Variant::Bool(true),
      Variant::Bool(false),
      Variant::UInt8(200),
      Variant::Int32(-2147483647 - 1),
      Variant::Text(""),
      // Code page 1252: u umlaut, sharp s, euro sign.
      Variant::Text("Gr\xfc\xdf"
                    "e \x80 file:///D:/Report %231.doc"),
      Variant::Array({}),
      Variant::Array(
          {Variant::Int32(1), Variant::Text("a"), Variant::Array({Variant::Bool(true)})}),
  };
  for (const Variant& value : kCases) {
    SCOPED_TRACE(Show(value));
    EXPECT_EQ(Show(Echo(value)), Show(value));
  }
}

TEST_F(AutomationComTest, ObjectsCrossCOMAsTheirInterface) {
  // The model's own object goes out as its COM interface and must come back as an object that can
  // still be called.
  Variant back = Echo(Variant::Object(echo_));
  ASSERT_EQ(back.kind(), Variant::Kind::kObject);
  Variant again;
  EXPECT_EQ(Call(*back.AsObject(), "Echo", CallKind::kMethod, {Variant::Int32(5)}, &again), kOk);
  EXPECT_EQ(Show(again), "i4:5");
  // An object that is not a COM object of this thread cannot be passed.
  struct Foreign : Object {
    HResult GetIdOfName(const std::string&, DispId*) override { return kFail; }
    HResult Invoke(DispId, CallKind, std::vector<Variant>*, Variant*, ExceptionInfo*) override {
      return kFail;
    }
  };
  // A model object with no COM interface behind it cannot be put into a VARIANT, so the call fails
  // with a type mismatch before reaching the server.
  EXPECT_EQ(Call(*echo_, "Echo", CallKind::kMethod, {Variant::Object(std::make_shared<Foreign>())}),
            kDispTypeMismatch);
}

TEST_F(AutomationComTest, OtherResultTypesBecomeTheModelsValues) {
  Variant result;
  ASSERT_EQ(Call(*echo_, "TypedArray", CallKind::kMethodGet, {}, &result), kOk);
  EXPECT_EQ(Show(result), "[i4:10,i4:20,i4:30,]");
  ASSERT_EQ(Call(*echo_, "Short", CallKind::kMethodGet, {}, &result), kOk);
  EXPECT_EQ(Show(result), "i4:-7");
}

TEST_F(AutomationComTest, ArgumentsAreEncodedLastFirstWithTheirTypes) {
  std::string name = "Hidden";
  Variant list = Variant::Array({Variant::Int32(1), Variant::Int32(2)});
  ASSERT_EQ(Call(*echo_, "Record", CallKind::kMethod,
                 {Variant::Text("file:///a.doc"), Variant::Int32(0), Variant::Bool(true),
                  Variant::Bool(false), Variant::UInt8(7), Variant::TextRef(&name),
                  Variant::VariantRef(&list)}),
            kOk);
  const Seen& seen = echo_server_.seen;
  EXPECT_EQ(seen.flags, DISPATCH_METHOD);
  EXPECT_TRUE(seen.named.empty());
  // COM order reverses the caller's: the variant reference passed last is first, the text passed
  // first is last, and each kind keeps its own VARTYPE.
  EXPECT_EQ(seen.types, (std::vector<VARTYPE>{VT_VARIANT | VT_BYREF, VT_BSTR | VT_BYREF, VT_UI1,
                                              VT_BOOL, VT_BOOL, VT_I4, VT_BSTR}));
  // Values in COM order: UInt8 7, Bool false as 0, Bool true as -1 (VARIANT_TRUE), then Int32 0.
  EXPECT_EQ(seen.ints, (std::vector<LONG>{7, 0, -1, 0}));
  EXPECT_EQ(seen.first_text, L"file:///a.doc");
  EXPECT_EQ(seen.array_lower, 0);
  EXPECT_EQ(seen.array_count, 2);
}

TEST_F(AutomationComTest, EachKindOfCallHasItsFlags) {
  Variant result;
  ASSERT_EQ(Call(*echo_, "Record", CallKind::kMethodGet, {}, &result), kOk);
  // A get-style method call carries both flags at once.
  EXPECT_EQ(echo_server_.seen.flags, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
  EXPECT_TRUE(echo_server_.seen.named.empty());

  std::string text = "ReadOnly";
  ASSERT_EQ(Call(*echo_, "Record", CallKind::kPropertyPut, {Variant::TextRef(&text)}), kOk);
  EXPECT_EQ(echo_server_.seen.flags, DISPATCH_PROPERTYPUT);
  // A property put passes its value as the single named argument DISPID_PROPERTYPUT.
  EXPECT_EQ(echo_server_.seen.named, (std::vector<DISPID>{DISPID_PROPERTYPUT}));
  EXPECT_EQ(echo_server_.seen.types, (std::vector<VARTYPE>{VT_BSTR | VT_BYREF}));
  EXPECT_EQ(echo_server_.seen.first_text, L"ReadOnly");
}

TEST_F(AutomationComTest, WhatTheServerLeavesInReferencesReachesTheCaller) {
  std::string text = "Hidden";
  Variant value = Variant::Text("FilterData");
  ASSERT_EQ(Call(*echo_, "Mutate", CallKind::kMethod,
                 {Variant::TextRef(&text), Variant::VariantRef(&value)}),
            kOk);
  EXPECT_EQ(text, "changed");
  // The server's new value reaches the caller's string and variant through the references.
  EXPECT_EQ(Show(value), "i4:42");
}

TEST_F(AutomationComTest, FailuresReportTheirStatusAndTheServersException) {
  DispId id = 0;
  EXPECT_EQ(echo_->GetIdOfName("Nonsense", &id), kDispUnknownName);
  EXPECT_EQ(Call(*echo_, "Echo", CallKind::kMethod, {}), kDispBadParamCount);

  Variant result = Variant::Text("kept");
  ExceptionInfo exception;
  EXPECT_EQ(Call(*echo_, "Fail", CallKind::kMethod, {}, &result, &exception), kDispException);
  EXPECT_EQ(exception.description, "Die Datei fehlt. \r\n");  // trimmed by the caller's texts
  EXPECT_EQ(exception.code, static_cast<HResult>(0x80040201));
  // A failed call leaves the caller's result as it was.
  EXPECT_EQ(Show(result), "text:kept");

  exception = ExceptionInfo();
  EXPECT_EQ(Call(*echo_, "FailLater", CallKind::kMethod, {}, nullptr, &exception), kDispException);
  EXPECT_EQ(exception.description, "Sp\xe4ter gef\xfcllt...");
  EXPECT_EQ(exception.code, kFail);
}

TEST_F(AutomationComTest, CreatingObjects) {
  ObjectRef object;
  EXPECT_EQ(factory_->CreateObject("{0E3A5C71-2B6D-4F08-8C1E-7A9D3B5F6E99}", &object),
            kClassNotRegistered);
  EXPECT_EQ(factory_->CreateObject(kPlainClassId, &object), kNoInterface);
  EXPECT_FALSE(object);
  EXPECT_TRUE(Failed(factory_->CreateObject("no class id", &object)));
  EXPECT_FALSE(object);
}

TEST_F(AutomationComTest, AReferenceLeftAfterTheLastUninitializeIsNeverUsed) {
  // The copy keeps the object alive past the end of the thread's COM, and every later call on it
  // must fail without reaching the server.
  ObjectRef left = echo_;
  factory_->UninitializeThread();
  DispId id = 0;
  EXPECT_TRUE(Failed(left->GetIdOfName("Echo", &id)));
  std::vector<Variant> args;
  EXPECT_TRUE(Failed(left->Invoke(EchoServer::kEcho, CallKind::kMethod, &args, nullptr, nullptr)));
  left.reset();
  echo_.reset();
  // TearDown uninitializes once more, so one initialize here keeps the count even.
  factory_->InitializeThread();  // balanced again for TearDown
}

TEST(SystemMessageTextTest, TextsEndWithoutBlanksLineEndsOrPeriods) {
  for (HResult status : {HResult(ERROR_FILE_NOT_FOUND), HResult(ERROR_ACCESS_DENIED),
                         kClassNotRegistered, kFail, kDispTypeMismatch, HResult(0x8004FFFF)}) {
    SCOPED_TRACE(status);
    std::string text = SystemMessageText(status);
    if (text.empty()) continue;  // no text: the caller's "OLE-Fehler" then applies
    // A last byte above a space rules out a trailing blank, CR or LF.
    EXPECT_GT(static_cast<unsigned char>(text.back()), ' ');
    EXPECT_NE(text.back(), '.');
  }
  // At least one status must have a text, or the loop above would check nothing.
  EXPECT_FALSE(SystemMessageText(ERROR_FILE_NOT_FOUND).empty());
}

}  // namespace
}  // namespace mk::automation
