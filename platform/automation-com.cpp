// The late-bound call model over COM: automation objects are IDispatch
// references, values are VARIANTs, texts cross as BSTRs in the ANSI code page.
#include "platform/automation.h"

#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

#include <cstdio>
#include <memory>

#include "platform/com_text-win32.h"
#include "platform/engines.h"

namespace mk::automation {
namespace {

// COM use of one thread. Objects remember the apartment they were made in:
// once the thread's last CoUninitialize has run, a reference left over is
// neither used nor released (that would call into a server that may already
// be unloaded); it is abandoned instead.
struct Apartment {
  // How many CoInitialize calls on this thread have succeeded and are not yet balanced; the first
  // one makes a new alive flag, and the last balancing call sets it to false.
  int depth = 0;
  // Shared with every ComObject made on this thread. Each object checks it before it uses or
  // releases its references.
  std::shared_ptr<bool> alive;
};
thread_local Apartment t_apartment;

// When no InitializeThread has made a flag, one is made here on first need, so that every
// ComObject has a flag to hold.
std::shared_ptr<bool> CurrentApartment() {
  if (!t_apartment.alive) t_apartment.alive = std::make_shared<bool>(true);
  return t_apartment.alive;
}

using platform::win32::FromBstr;
using platform::win32::ToBstr;
using platform::win32::Widen;

/// An object reference of this apartment: IDispatch, or IUnknown only.
class ComObject : public Object {
 public:
  ComObject(IUnknown* unknown, IDispatch* dispatch)
      : unknown_(unknown), dispatch_(dispatch), apartment_(CurrentApartment()) {}
  ~ComObject() override {
    // Once the apartment has ended, both references are left unreleased.
    if (!*apartment_) return;
    if (dispatch_) dispatch_->Release();
    if (unknown_) unknown_->Release();
  }
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  bool SupportsAutomation() const override { return dispatch_ != nullptr; }
  HResult GetIdOfName(const std::string& name, DispId* id) override;
  HResult Invoke(DispId id, CallKind kind, std::vector<Variant>* args, Variant* result,
                 ExceptionInfo* exception) override;

  /// The reference for an argument, with a reference count of its own.
  void AddRefTo(VARIANT* target) const {
    if (dispatch_) {
      dispatch_->AddRef();
      target->vt = VT_DISPATCH;
      target->pdispVal = dispatch_;
    } else {
      unknown_->AddRef();
      target->vt = VT_UNKNOWN;
      target->punkVal = unknown_;
    }
  }

 private:
  // Checked first by every call, so a call made after the apartment ends returns
  // CO_E_NOTINITIALIZED instead of reaching the server.
  bool Usable() const { return *apartment_ && (dispatch_ || unknown_); }

  IUnknown* unknown_;    // owned; null when dispatch_ is the only reference
  IDispatch* dispatch_;  // owned; null for an object without automation
  std::shared_ptr<bool> apartment_;
};

/// Takes over an interface reference (its count is not raised).
ObjectRef WrapUnknown(IUnknown* unknown) {
  IDispatch* dispatch = nullptr;
  // When the object offers IDispatch, only that reference is kept and the IUnknown count that was
  // handed over is dropped. Otherwise the IUnknown itself is kept, and the object reports no
  // automation.
  if (SUCCEEDED(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)))) {
    unknown->Release();
    return std::make_shared<ComObject>(nullptr, dispatch);
  }
  return std::make_shared<ComObject>(unknown, nullptr);
}

// ---- Variant -> VARIANT ---------------------------------------------------

HResult ToVariant(const Variant& value, VARIANT* target);

HResult ArrayToVariant(const std::vector<Variant>& items, VARIANT* target) {
  // A one-dimensional array of VARIANTs with its lower bound at 0.
  SAFEARRAY* array = ::SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(items.size()));
  if (array == nullptr) return E_OUTOFMEMORY;
  for (size_t i = 0; i < items.size(); ++i) {
    VARIANT item;
    ::VariantInit(&item);
    HResult status = ToVariant(items[i], &item);
    LONG index = static_cast<LONG>(i);
    // item is cleared after the put whether or not it succeeded. If any element fails, the array
    // is destroyed together with the elements already in it, and target is left untouched.
    if (!Failed(status)) status = ::SafeArrayPutElement(array, &index, &item);  // copies item
    ::VariantClear(&item);
    if (Failed(status)) {
      ::SafeArrayDestroy(array);
      return status;
    }
  }
  target->vt = VT_ARRAY | VT_VARIANT;
  target->parray = array;
  return S_OK;
}

/// Converts a value passed by value. References are encoded by the caller.
HResult ToVariant(const Variant& value, VARIANT* target) {
  ::VariantInit(target);
  switch (value.kind()) {
    case Variant::Kind::kEmpty:
      return S_OK;
    case Variant::Kind::kNull:
      target->vt = VT_NULL;
      return S_OK;
    case Variant::Kind::kBool:
      target->vt = VT_BOOL;
      target->boolVal = value.AsBool() ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    case Variant::Kind::kUInt8:
      target->vt = VT_UI1;
      target->bVal = value.AsUInt8();
      return S_OK;
    case Variant::Kind::kInt32:
      target->vt = VT_I4;
      target->lVal = value.AsInt32();
      return S_OK;
    case Variant::Kind::kText:
      target->vt = VT_BSTR;
      target->bstrVal = ToBstr(value.AsText());
      // A null BSTR stands for empty text in COM, so null is an allocation failure only when the
      // text is not empty.
      return target->bstrVal || value.AsText().empty() ? S_OK : E_OUTOFMEMORY;
    case Variant::Kind::kArray:
      return ArrayToVariant(value.AsArray(), target);
    case Variant::Kind::kObject: {
      auto* object = dynamic_cast<const ComObject*>(value.AsObject().get());
      // A null object reference crosses as a VT_DISPATCH holding a null pointer.
      if (value.AsObject() && object == nullptr)
        return DISP_E_TYPEMISMATCH;  // not of this apartment
      if (object) {
        object->AddRefTo(target);
      } else {
        target->vt = VT_DISPATCH;
        target->pdispVal = nullptr;
      }
      return S_OK;
    }
    case Variant::Kind::kTextRef:
    case Variant::Kind::kVariantRef:
      // Arguments::Encode encodes references itself before this is reached, so a reference met
      // here must be nested inside another value.
      break;
  }
  return DISP_E_TYPEMISMATCH;  // a reference inside a value
}

// ---- VARIANT -> Variant ---------------------------------------------------

HResult FromVariant(const VARIANT& source, Variant* value);

/// Element types whose value fits the VARIANT's 8-byte union.
bool FitsInUnion(VARTYPE type) {
  // FromArray reads a non-VARIANT element straight into the VARIANT's union, so only types whose
  // element fits those 8 bytes are accepted. VT_VARIANT is read whole instead.
  switch (type) {
    case VT_VARIANT:
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BOOL:
    case VT_ERROR:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return true;
    default:
      return false;
  }
}

HResult FromArray(SAFEARRAY* array, VARTYPE element_type, Variant* value) {
  if (array == nullptr) {
    *value = Variant::Array({});
    return S_OK;
  }
  // Only one-dimensional arrays are read.
  if (::SafeArrayGetDim(array) != 1 || !FitsInUnion(element_type)) return DISP_E_TYPEMISMATCH;
  LONG lower = 0;
  // If both bound calls fail, upper stays -1, below lower's 0, and the loop reads nothing.
  LONG upper = -1;
  ::SafeArrayGetLBound(array, 1, &lower);
  ::SafeArrayGetUBound(array, 1, &upper);
  std::vector<Variant> items;
  for (LONG i = lower; i <= upper; ++i) {
    VARIANT element;
    ::VariantInit(&element);
    HRESULT status;
    if (element_type == VT_VARIANT) {
      // For VARIANT elements, SafeArrayGetElement copies the whole VARIANT, owned strings and
      // interfaces included.
      status = ::SafeArrayGetElement(array, &i, &element);
    } else {
      // The union's members share one offset: the element lands in the one
      // that its type names.
      status = ::SafeArrayGetElement(array, &i, &element.lVal);
      // Setting vt lets VariantClear free the BSTR or interface that the copy added.
      if (SUCCEEDED(status)) element.vt = element_type;
    }
    Variant item;
    if (SUCCEEDED(status)) status = FromVariant(element, &item);
    ::VariantClear(&element);
    // One failed element fails the whole array, and the items gathered so far are dropped.
    if (FAILED(status)) return status;
    items.push_back(std::move(item));
  }
  *value = Variant::Array(std::move(items));
  return S_OK;
}

HResult FromVariant(const VARIANT& source, Variant* value) {
  // VariantCopyInd copies what a by-reference VARIANT points to into a direct one. That copy is
  // read as usual and then cleared.
  if (source.vt & VT_BYREF) {
    VARIANT direct;
    ::VariantInit(&direct);
    HResult status = ::VariantCopyInd(&direct, const_cast<VARIANT*>(&source));
    if (!Failed(status)) status = FromVariant(direct, value);
    ::VariantClear(&direct);
    return status;
  }
  // VT_TYPEMASK strips the array flag, leaving the element type for FromArray.
  if (source.vt & VT_ARRAY) return FromArray(source.parray, source.vt & VT_TYPEMASK, value);
  switch (source.vt) {
    case VT_EMPTY:
      *value = Variant();
      return S_OK;
    case VT_NULL:
      *value = Variant::Null();
      return S_OK;
    case VT_BOOL:
      *value = Variant::Bool(source.boolVal != VARIANT_FALSE);
      return S_OK;
    case VT_UI1:
      *value = Variant::UInt8(source.bVal);
      return S_OK;
    case VT_I4:
      *value = Variant::Int32(source.lVal);
      return S_OK;
    case VT_BSTR:
      *value = Variant::Text(FromBstr(source.bstrVal));
      return S_OK;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      // A null interface is the server's "nothing", not an object.
      if (source.punkVal == nullptr) {
        *value = Variant::Null();
      } else {
        // WrapUnknown takes over the reference it is given, so one is added here; source keeps its
        // own reference, which its owner still clears.
        source.punkVal->AddRef();
        *value = Variant::Object(WrapUnknown(source.punkVal));
      }
      return S_OK;
    default:
      break;
  }
  // Other numbers become 32-bit integers where they fit, anything else text.
  VARIANT converted;
  ::VariantInit(&converted);
  // Each remaining type is tried first as a 32-bit integer and then as text. A VT_R8 of 1e12
  // overflows VT_I4, so it becomes text; a VT_I2 of 7 becomes the integer 7.
  HResult status = ::VariantChangeType(&converted, const_cast<VARIANT*>(&source), 0, VT_I4);
  if (Failed(status))
    status = ::VariantChangeType(&converted, const_cast<VARIANT*>(&source), 0, VT_BSTR);
  // converted is now VT_I4 or VT_BSTR, so the recursion ends in one of the cases above.
  if (!Failed(status)) status = FromVariant(converted, value);
  ::VariantClear(&converted);
  return status;
}

// ---- Invoke ---------------------------------------------------------------

/// The argument array of one call, in COM order (last argument first), with
/// the storage that references point into.
class Arguments {
 public:
  explicit Arguments(std::vector<Variant>* args)
      : args_(args), slots_(args ? args->size() : 0), targets_(slots_.size()) {
    for (auto& slot : slots_) ::VariantInit(&slot);
    for (auto& target : targets_) ::VariantInit(&target);
  }
  ~Arguments() {
    for (auto& slot : slots_) ::VariantClear(&slot);
    for (auto& target : targets_) ::VariantClear(&target);
  }
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;

  HResult Encode() {
    for (size_t i = 0; i < slots_.size(); ++i) {
      const Variant& arg = (*args_)[i];
      // COM wants the arguments in reverse: with three arguments, the first one goes to slots_[2].
      VARIANT& slot = slots_[slots_.size() - 1 - i];
      HResult status = S_OK;
      if (arg.kind() == Variant::Kind::kTextRef) {
        // The slot points into targets_, which owns the BSTR. If the server replaces the string,
        // the destructor frees whichever one is left there.
        targets_[i].vt = VT_BSTR;
        targets_[i].bstrVal = ToBstr(*arg.TextTarget());
        slot.vt = VT_BSTR | VT_BYREF;
        slot.pbstrVal = &targets_[i].bstrVal;
      } else if (arg.kind() == Variant::Kind::kVariantRef) {
        // The caller's value itself is passed: its text as a BSTR.
        status = ToVariant(*arg.VariantTarget(), &targets_[i]);
        slot.vt = VT_VARIANT | VT_BYREF;
        slot.pvarVal = &targets_[i];
      } else {
        status = ToVariant(arg, &slot);
      }
      // The destructor clears the slots and targets filled so far.
      if (Failed(status)) return status;
    }
    return S_OK;
  }

  /// Hands what the server left in referenced storage back to the caller.
  void WriteBack() {
    for (size_t i = 0; i < slots_.size(); ++i) {
      const Variant& arg = (*args_)[i];
      // A text reference is written back only while its target still holds a BSTR.
      if (arg.kind() == Variant::Kind::kTextRef && targets_[i].vt == VT_BSTR) {
        *arg.TextTarget() = FromBstr(targets_[i].bstrVal);
      } else if (arg.kind() == Variant::Kind::kVariantRef) {
        Variant back;
        // If the server's value cannot be read back, the caller's value is left unchanged.
        if (!Failed(FromVariant(targets_[i], &back))) *arg.VariantTarget() = std::move(back);
      }
    }
  }

  DISPPARAMS* params() {
    // Built on each call so that the pointer follows slots_, which is never resized after the
    // constructor.
    params_.rgvarg = slots_.empty() ? nullptr : slots_.data();
    params_.cArgs = static_cast<UINT>(slots_.size());
    return &params_;
  }

 private:
  std::vector<Variant>* args_;
  std::vector<VARIANT> slots_;    // in COM order
  std::vector<VARIANT> targets_;  // in call order: what references point to
  DISPPARAMS params_ = {};
};

WORD DispatchFlags(CallKind kind) {
  switch (kind) {
    case CallKind::kMethod:
      return DISPATCH_METHOD;
    case CallKind::kMethodGet:
      return DISPATCH_METHOD | DISPATCH_PROPERTYGET;
    case CallKind::kPropertyPut:
      return DISPATCH_PROPERTYPUT;
  }
  return DISPATCH_METHOD;
}

void TakeException(EXCEPINFO* info, ExceptionInfo* exception) {
  // Some servers fill the exception details only when asked to through this callback.
  if (info->pfnDeferredFillIn) info->pfnDeferredFillIn(info);
  if (exception) {
    exception->description = FromBstr(info->bstrDescription);
    // A nonzero scode takes precedence over the 16-bit wCode.
    exception->code = info->scode != 0 ? info->scode : info->wCode;
  }
  ::SysFreeString(info->bstrSource);
  ::SysFreeString(info->bstrDescription);
  ::SysFreeString(info->bstrHelpFile);
}

HResult ComObject::GetIdOfName(const std::string& name, DispId* id) {
  if (!Usable()) return CO_E_NOTINITIALIZED;
  if (!dispatch_) return E_NOINTERFACE;
  std::wstring wide = Widen(name);
  // GetIDsOfNames takes a non-const name pointer, so the name is passed from a writable copy.
  LPOLESTR names[1] = {&wide[0]};
  DISPID found = DISPID_UNKNOWN;
  HResult status = dispatch_->GetIDsOfNames(IID_NULL, names, 1, ::GetThreadLocale(), &found);
  if (!Failed(status)) *id = found;
  return status;
}

HResult ComObject::Invoke(DispId id, CallKind kind, std::vector<Variant>* args, Variant* result,
                          ExceptionInfo* exception) {
  if (!Usable()) return CO_E_NOTINITIALIZED;
  if (!dispatch_) return E_NOINTERFACE;
  Arguments arguments(args);
  HResult status = arguments.Encode();
  if (Failed(status)) return status;
  DISPPARAMS* params = arguments.params();
  DISPID put = DISPID_PROPERTYPUT;
  if (kind == CallKind::kPropertyPut) {
    // A property put must name its value argument DISPID_PROPERTYPUT. put stays alive until Invoke
    // returns.
    params->rgdispidNamedArgs = &put;
    params->cNamedArgs = 1;
  }
  VARIANT returned;
  ::VariantInit(&returned);
  EXCEPINFO info = {};
  UINT bad_argument = 0;
  // returned is passed only when the caller wants a result; some servers treat a null result
  // pointer differently.
  status = dispatch_->Invoke(id, IID_NULL, 0, DispatchFlags(kind), params,
                             result ? &returned : nullptr, &info, &bad_argument);
  // Exception details are taken only for DISP_E_EXCEPTION, the one status for which Invoke fills
  // info.
  if (status == DISP_E_EXCEPTION) TakeException(&info, exception);
  if (!Failed(status)) {
    // References are written back only after a successful call.
    arguments.WriteBack();
    if (result) {
      Variant value;
      status = FromVariant(returned, &value);
      if (!Failed(status)) *result = std::move(value);
    }
  }
  ::VariantClear(&returned);
  return status;
}

class ComObjectFactory : public ObjectFactory {
 public:
  void InitializeThread() override {
    // Any success counts, S_FALSE for an already initialized thread included, because each success
    // needs its own CoUninitialize.
    if (SUCCEEDED(::CoInitialize(nullptr))) {
      if (t_apartment.depth++ == 0) t_apartment.alive = std::make_shared<bool>(true);
    }
  }

  void UninitializeThread() override {
    if (t_apartment.depth == 0) return;  // no CoInitialize of ours to balance
    // The last balancing call marks every object of this apartment as abandoned before COM is shut
    // down on the thread.
    if (--t_apartment.depth == 0 && t_apartment.alive) {
      *t_apartment.alive = false;
      t_apartment.alive.reset();
    }
    ::CoUninitialize();
  }

  HResult CreateObject(const std::string& class_id, ObjectRef* object) override {
    std::wstring wide = Widen(class_id);
    CLSID clsid;
    // A class text that CLSIDFromString cannot read fails the call with its own status.
    HResult status = ::CLSIDFromString(&wide[0], &clsid);
    if (Failed(status)) return status;
    IUnknown* unknown = nullptr;
    // Either an in-process or a local server is accepted, whichever one is registered.
    status = ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                IID_IUnknown, reinterpret_cast<void**>(&unknown));
    if (Failed(status)) return status;
    IDispatch* dispatch = nullptr;
    status = unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    unknown->Release();
    // An object without IDispatch cannot take late-bound calls, so it is refused.
    if (Failed(status) || dispatch == nullptr) return kNoInterface;
    *object = std::make_shared<ComObject>(nullptr, dispatch);
    return kOk;
  }
};

}  // namespace

std::unique_ptr<ObjectFactory> ObjectFactory::CreateReal() {
  return std::make_unique<ComObjectFactory>();
}

// The COM server starts and ends its one engine per user itself: a run has
// nothing of it to steer.
std::unique_ptr<Engines> Engines::CreateReal() { return std::make_unique<Engines>(); }

std::string SystemMessageText(HResult status) {
  char* text = nullptr;
  DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(status), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  // If FormatMessageA fails, text stays null and the message is empty.
  std::string message(text ? text : "", text ? length : 0);
  if (text) ::LocalFree(text);
  // Control bytes, spaces and periods are cut from the end: a message ending in ".\r\n" loses all
  // three bytes.
  while (!message.empty()) {
    unsigned char last = static_cast<unsigned char>(message.back());
    if (last > ' ' && last != '.') break;
    message.pop_back();
  }
  return message;
}

}  // namespace mk::automation
