// The late-bound call model: automation values, automation objects resolved
// and invoked by member name, statuses as HRESULT numbers. Windows implements
// it over COM; POSIX over a bridge of ours to the office suite's UNO API.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mk::automation {

/// A status, numbered as COM numbers it on every platform.
using HResult = int32_t;

constexpr HResult kOk = 0;
constexpr HResult kNoInterface = static_cast<HResult>(0x80004002);         // E_NOINTERFACE
constexpr HResult kFail = static_cast<HResult>(0x80004005);                // E_FAIL
constexpr HResult kDispMemberNotFound = static_cast<HResult>(0x80020003);  // DISP_E_MEMBERNOTFOUND
constexpr HResult kDispTypeMismatch = static_cast<HResult>(0x80020005);    // DISP_E_TYPEMISMATCH
constexpr HResult kDispUnknownName = static_cast<HResult>(0x80020006);     // DISP_E_UNKNOWNNAME
constexpr HResult kDispException = static_cast<HResult>(0x80020009);       // DISP_E_EXCEPTION
constexpr HResult kDispBadParamCount = static_cast<HResult>(0x8002000E);   // DISP_E_BADPARAMCOUNT
constexpr HResult kRpcDisconnected = static_cast<HResult>(0x80010108);     // RPC_E_DISCONNECTED
constexpr HResult kClassNotRegistered = static_cast<HResult>(0x80040154);  // REGDB_E_CLASSNOTREG
constexpr HResult kServerExecFailure =
    static_cast<HResult>(0x80080005);  // CO_E_SERVER_EXEC_FAILURE

constexpr bool Failed(HResult status) { return status < 0; }

/// The class id of the office suite's automation service manager.
constexpr const char* kServiceManagerClassId = "{DC6F290F-60A5-4558-ABDB-79029FA613A8}";

class Object;
using ObjectRef = std::shared_ptr<Object>;

/// An automation value (the platform's VARIANT).
class Variant {
 public:
  enum class Kind {
    kEmpty,
    kNull,
    kBool,
    kUInt8,
    kInt32,
    kText,
    kArray,
    kObject,
    /// A reference to a caller's text (VT_BSTR | VT_BYREF).
    kTextRef,
    /// A reference to a caller's value (VT_VARIANT | VT_BYREF).
    kVariantRef,
  };

  Variant() = default;  ///< empty
  static Variant Null();
  static Variant Bool(bool value);
  static Variant UInt8(uint8_t value);
  static Variant Int32(int32_t value);
  static Variant Text(std::string value);
  static Variant Array(std::vector<Variant> items);
  static Variant Object(ObjectRef object);
  /// The referenced text must outlive the call that the value is passed to.
  static Variant TextRef(std::string* text);
  /// The referenced value must outlive the call that the value is passed to.
  static Variant VariantRef(Variant* value);

  Kind kind() const { return kind_; }
  bool IsEmpty() const { return kind_ == Kind::kEmpty; }
  bool IsNull() const { return kind_ == Kind::kNull; }
  /// Neither empty nor null.
  bool IsPresent() const { return !IsEmpty() && !IsNull(); }
  /// Releases what the value holds and leaves it empty.
  void Clear() { *this = Variant(); }

  // Accessors; each is only meaningful for its own kind.
  bool AsBool() const { return bool_; }
  uint8_t AsUInt8() const { return static_cast<uint8_t>(int_); }
  int32_t AsInt32() const { return int_; }
  const std::string& AsText() const { return text_; }
  const std::vector<Variant>& AsArray() const { return array_; }
  const ObjectRef& AsObject() const { return object_; }
  std::string* TextTarget() const { return text_ref_; }
  Variant* VariantTarget() const { return variant_ref_; }

 private:
  Kind kind_ = Kind::kEmpty;
  bool bool_ = false;
  int32_t int_ = 0;
  std::string text_;
  std::vector<Variant> array_;
  ObjectRef object_;
  std::string* text_ref_ = nullptr;
  Variant* variant_ref_ = nullptr;
};

using DispId = int32_t;

/// How a member is invoked.
enum class CallKind {
  kMethod,       ///< DISPATCH_METHOD
  kMethodGet,    ///< DISPATCH_METHOD | DISPATCH_PROPERTYGET
  kPropertyPut,  ///< DISPATCH_PROPERTYPUT, named argument DISPID_PROPERTYPUT
};

/// What the server tells about an exception it raised (DISP_E_EXCEPTION).
struct ExceptionInfo {
  std::string description;
  HResult code = kOk;
};

/// An automation object (IDispatch).
class Object {
 public:
  virtual ~Object() = default;
  /// False for an object that offers no automation (IUnknown only).
  virtual bool SupportsAutomation() const { return true; }
  /// Resolves one member name, as sent; kDispUnknownName when unknown.
  virtual HResult GetIdOfName(const std::string& name, DispId* id) = 0;
  /// Invokes a member. args are in call order (first argument first); the
  /// platform encodes them as it must. result may be null when none is
  /// requested. On kDispException, exception tells what the server said.
  virtual HResult Invoke(DispId id, CallKind kind, std::vector<Variant>* args, Variant* result,
                         ExceptionInfo* exception) = 0;
};

/// Creates automation objects by class id: the platform's (COM, or the UNO
/// bridge), or a fake in tests. What a run asks of the office engines behind
/// the objects is platform/engines.h's.
class ObjectFactory {
 public:
  virtual ~ObjectFactory() = default;
  /// Prepares automation use on the calling thread (CoInitialize).
  virtual void InitializeThread() {}
  /// Ends automation use on the calling thread (CoUninitialize).
  virtual void UninitializeThread() {}
  /// Creates the object of class_id (braced, upper-case). kNoInterface when
  /// it was created but offers no automation; any other failure status as the
  /// platform reports it.
  virtual HResult CreateObject(const std::string& class_id, ObjectRef* object) = 0;

  static std::unique_ptr<ObjectFactory> CreateReal();
};

/// The system's message text for status, with trailing blanks, control
/// characters and periods removed; empty when the system has none.
std::string SystemMessageText(HResult status);

}  // namespace mk::automation
