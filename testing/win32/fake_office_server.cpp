// The fake automation server as a COM in-process server: the objects of
// FakeAutomation behind real IDispatch interfaces, so that the tool's calls
// cross COM as they do with the office suite, and are recorded as the fake
// records them (the script of MK_FAKE_AUTOMATION, its "log" line included).
//
// The server decodes what arrives strictly by the rules of a late-bound call
// (arguments last to first; BSTR, BSTR by reference, VT_I4, VT_BOOL as -1 or
// 0, VT_UI1, VARIANT by reference, SAFEARRAY of VARIANT from index 0; a put
// named DISPID_PROPERTYPUT): anything else is refused with the status a real
// server gives, so a wrong encoding shows as a failed call.
//
// MK_FAKE_SERVER_HANG=<member> makes every call of that member (as sent)
// block for two minutes, as a hung office engine does.
#include <objbase.h>
#include <oleauto.h>
#include <olectl.h>
#include <windows.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/automation.h"
#include "platform/com_text-win32.h"
#include "testing/fake_automation.h"

namespace {

using mk::automation::CallKind;
using mk::automation::ExceptionInfo;
using mk::automation::HResult;
using mk::automation::ObjectRef;
using mk::automation::Variant;
using mk::testing::FakeAutomation;

HMODULE g_module = nullptr;
constexpr DWORD kHangMilliseconds = 120000;

// {6A1F0C52-3E47-4B8E-9A0D-5C2B7E91D4F3}: asked of an IDispatch argument to
// find the fake object behind it.
const IID kIidFakeObject = {
    0x6a1f0c52, 0x3e47, 0x4b8e, {0x9a, 0x0d, 0x5c, 0x2b, 0x7e, 0x91, 0xd4, 0xf3}};

CLSID ServiceManagerClsid() {
  CLSID clsid;
  std::wstring text(mk::automation::kServiceManagerClassId,
                    mk::automation::kServiceManagerClassId + 38);
  ::CLSIDFromString(&text[0], &clsid);
  return clsid;
}

FakeAutomation* NewServer() {
  // Never destroyed: the client may end its process while holding objects.
  auto* server = new FakeAutomation();
  const char* script_path = std::getenv("MK_FAKE_AUTOMATION");
  std::string error;
  if (script_path && *script_path && !server->LoadScriptFile(script_path, &error)) {
    ::OutputDebugStringA(error.c_str());
    std::_Exit(70);
  }
  return server;
}

FakeAutomation* Server() {
  static FakeAutomation* server = NewServer();
  return server;
}

using mk::platform::win32::FromBstr;
using mk::platform::win32::Narrow;
using mk::platform::win32::ToBstr;

template <typename Interface>
class ComBase : public Interface {
 public:
  virtual ~ComBase() = default;
  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(::InterlockedIncrement(&refs_));
  }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG left = ::InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

 private:
  LONG refs_ = 1;
};

/// A fake object that offers no automation: IUnknown only.
class PlainObject : public ComBase<IUnknown> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    *out = static_cast<IUnknown*>(this);
    return S_OK;
  }
};

class DispatchObject;
IUnknown* Expose(const ObjectRef& object);

/// What the decoded arguments of one call refer to.
struct Decoded {
  std::vector<Variant> args;
  std::vector<std::unique_ptr<std::string>> texts;
  std::vector<std::unique_ptr<Variant>> values;
};

HRESULT Decode(const VARIANT& in, Variant* out);

HRESULT DecodeArray(SAFEARRAY* array, Variant* out) {
  LONG lower = 0, upper = -1;
  if (!array || ::SafeArrayGetDim(array) != 1) return DISP_E_TYPEMISMATCH;
  ::SafeArrayGetLBound(array, 1, &lower);
  ::SafeArrayGetUBound(array, 1, &upper);
  if (lower != 0) return DISP_E_BADINDEX;
  std::vector<Variant> items;
  for (LONG i = 0; i <= upper; ++i) {
    VARIANT element;
    ::VariantInit(&element);
    HRESULT status = ::SafeArrayGetElement(array, &i, &element);
    Variant item;
    if (SUCCEEDED(status)) status = Decode(element, &item);
    ::VariantClear(&element);
    if (FAILED(status)) return status;
    items.push_back(std::move(item));
  }
  *out = Variant::Array(std::move(items));
  return S_OK;
}

HRESULT DecodeObject(IUnknown* unknown, Variant* out);

/// One value passed by value.
HRESULT Decode(const VARIANT& in, Variant* out) {
  switch (in.vt) {
    case VT_EMPTY:
      *out = Variant();
      return S_OK;
    case VT_NULL:
      *out = Variant::Null();
      return S_OK;
    case VT_I4:
      *out = Variant::Int32(in.lVal);
      return S_OK;
    case VT_UI1:
      *out = Variant::UInt8(in.bVal);
      return S_OK;
    case VT_BSTR:
      *out = Variant::Text(FromBstr(in.bstrVal));
      return S_OK;
    case VT_BOOL:
      if (in.boolVal != VARIANT_TRUE && in.boolVal != VARIANT_FALSE) return DISP_E_TYPEMISMATCH;
      *out = Variant::Bool(in.boolVal == VARIANT_TRUE);
      return S_OK;
    case VT_ARRAY | VT_VARIANT:
      return DecodeArray(in.parray, out);
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return DecodeObject(in.punkVal, out);
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

/// One argument: a value, or a reference to a text or to a value.
HRESULT DecodeArgument(const VARIANT& in, Decoded* decoded) {
  if (in.vt == (VT_BSTR | VT_BYREF)) {
    decoded->texts.push_back(std::make_unique<std::string>(FromBstr(*in.pbstrVal)));
    decoded->args.push_back(Variant::TextRef(decoded->texts.back().get()));
    return S_OK;
  }
  if (in.vt == (VT_VARIANT | VT_BYREF)) {
    decoded->values.push_back(std::make_unique<Variant>());
    HRESULT status = Decode(*in.pvarVal, decoded->values.back().get());
    decoded->args.push_back(Variant::VariantRef(decoded->values.back().get()));
    return status;
  }
  Variant value;
  HRESULT status = Decode(in, &value);
  decoded->args.push_back(std::move(value));
  return status;
}

HRESULT Encode(const Variant& in, VARIANT* out) {
  ::VariantInit(out);
  switch (in.kind()) {
    case Variant::Kind::kEmpty:
      return S_OK;
    case Variant::Kind::kNull:
      out->vt = VT_NULL;
      return S_OK;
    case Variant::Kind::kBool:
      out->vt = VT_BOOL;
      out->boolVal = in.AsBool() ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    case Variant::Kind::kUInt8:
      out->vt = VT_UI1;
      out->bVal = in.AsUInt8();
      return S_OK;
    case Variant::Kind::kInt32:
      out->vt = VT_I4;
      out->lVal = in.AsInt32();
      return S_OK;
    case Variant::Kind::kText:
      out->vt = VT_BSTR;
      out->bstrVal = ToBstr(in.AsText());
      return S_OK;
    case Variant::Kind::kObject: {
      IUnknown* unknown = Expose(in.AsObject());
      IDispatch* dispatch = nullptr;
      if (unknown &&
          SUCCEEDED(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)))) {
        unknown->Release();
        out->vt = VT_DISPATCH;
        out->pdispVal = dispatch;
      } else {
        out->vt = VT_UNKNOWN;
        out->punkVal = unknown;
      }
      return S_OK;
    }
    default:
      return DISP_E_TYPEMISMATCH;  // the fake returns no arrays or references
  }
}

/// A fake object behind IDispatch.
class DispatchObject : public ComBase<IDispatch> {
 public:
  explicit DispatchObject(ObjectRef object) : object_(std::move(object)) {}
  const ObjectRef& object() const { return object_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == kIidFakeObject) {
      AddRef();
      *out = static_cast<IDispatch*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    if (count != 1) return E_INVALIDARG;  // the tool resolves one name at a time
    std::string name = Narrow(names[0], static_cast<size_t>(lstrlenW(names[0])));
    mk::automation::DispId id = 0;
    HResult status = object_->GetIdOfName(name, &id);
    if (FAILED(status)) return status;
    names_[id] = name;
    *ids = id;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* info, UINT*) override {
    CallKind kind;
    HRESULT status = KindOf(flags, *params, &kind);
    if (FAILED(status)) return status;
    Decoded decoded;
    for (UINT i = params->cArgs; i-- > 0;) {  // the last argument comes first
      status = DecodeArgument(params->rgvarg[i], &decoded);
      if (FAILED(status)) return status;
    }
    const char* hang = std::getenv("MK_FAKE_SERVER_HANG");
    if (hang && names_[id] == hang) ::Sleep(kHangMilliseconds);

    Variant answer;
    ExceptionInfo exception;
    status = object_->Invoke(id, kind, &decoded.args, result ? &answer : nullptr, &exception);
    if (status == DISP_E_EXCEPTION && info) {
      *info = EXCEPINFO();
      info->bstrSource = ::SysAllocString(L"mk fake office");
      info->bstrDescription = ToBstr(exception.description);
      info->scode = exception.code;
    }
    if (SUCCEEDED(status) && result) status = Encode(answer, result);
    return status;
  }

 private:
  static HRESULT KindOf(WORD flags, const DISPPARAMS& params, CallKind* kind) {
    if (flags == DISPATCH_PROPERTYPUT) {
      if (params.cNamedArgs != 1 || params.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) {
        return DISP_E_PARAMNOTFOUND;
      }
      *kind = CallKind::kPropertyPut;
      return S_OK;
    }
    if (params.cNamedArgs != 0) return DISP_E_NONAMEDARGS;
    if (flags == DISPATCH_METHOD) {
      *kind = CallKind::kMethod;
    } else if (flags == (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) {
      *kind = CallKind::kMethodGet;
    } else {
      return DISP_E_MEMBERNOTFOUND;
    }
    return S_OK;
  }

  ObjectRef object_;
  std::map<mk::automation::DispId, std::string> names_;
};

IUnknown* Expose(const ObjectRef& object) {
  if (!object) return nullptr;
  if (!object->SupportsAutomation()) return new PlainObject();
  return static_cast<IDispatch*>(new DispatchObject(object));
}

HRESULT DecodeObject(IUnknown* unknown, Variant* out) {
  if (!unknown) {
    *out = Variant::Object(nullptr);
    return S_OK;
  }
  IDispatch* ours = nullptr;
  if (FAILED(unknown->QueryInterface(kIidFakeObject, reinterpret_cast<void**>(&ours)))) {
    return DISP_E_TYPEMISMATCH;  // only objects of this server travel back to it
  }
  *out = Variant::Object(static_cast<DispatchObject*>(ours)->object());
  ours->Release();
  return S_OK;
}

class ClassFactory : public ComBase<IClassFactory> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      AddRef();
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    ObjectRef object;
    HResult status = Server()->CreateObject(mk::automation::kServiceManagerClassId, &object);
    if (status == mk::automation::kNoInterface) {
      object = nullptr;
      IUnknown* plain = new PlainObject();
      status = plain->QueryInterface(iid, out);
      plain->Release();
      return status;
    }
    if (FAILED(status)) return status;
    if (!object) return S_OK;  // a server that answers with nothing
    IUnknown* unknown = Expose(object);
    status = unknown->QueryInterface(iid, out);
    unknown->Release();
    return status;
  }

  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

std::string ModulePath() {
  char path[MAX_PATH] = {};
  ::GetModuleFileNameA(g_module, path, MAX_PATH);
  return path;
}

std::string ClassKeyPath() {
  return std::string("CLSID\\") + mk::automation::kServiceManagerClassId;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = instance;
    ::DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  *out = nullptr;
  if (clsid != ServiceManagerClsid()) return CLASS_E_CLASSNOTAVAILABLE;
  ClassFactory* factory = new ClassFactory();
  HRESULT status = factory->QueryInterface(iid, out);
  factory->Release();
  return status;
}

// The fake's objects are never destroyed, so the server stays loaded.
HRESULT STDAPICALLTYPE DllCanUnloadNow() { return S_FALSE; }

/// Registers the server (what regsvr32 calls). Wine's COM looks class ids up
/// in HKEY_CLASSES_ROOT only, not in the user's own classes.
HRESULT STDAPICALLTYPE DllRegisterServer() {
  HKEY key = nullptr;
  std::string path = ClassKeyPath() + "\\InprocServer32";
  if (::RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr)) {
    return SELFREG_E_CLASS;
  }
  std::string module = ModulePath();
  const char kModel[] = "Apartment";
  LONG failed =
      ::RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(module.c_str()),
                       static_cast<DWORD>(module.size() + 1)) ||
      ::RegSetValueExA(key, "ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(kModel),
                       sizeof(kModel));
  ::RegCloseKey(key);
  return failed ? SELFREG_E_CLASS : S_OK;
}

HRESULT STDAPICALLTYPE DllUnregisterServer() {
  LONG status = ::RegDeleteTreeA(HKEY_CLASSES_ROOT, ClassKeyPath().c_str());
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK : SELFREG_E_CLASS;
}

}  // extern "C"
