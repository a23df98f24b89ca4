// The late-bound call model: automation values, automation objects resolved
// and invoked by member name, statuses as HRESULT numbers. Windows implements
// it over COM; POSIX over a bridge of ours to the office suite's UNO API.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "formats/font_substitution.h"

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

/// How the engine of a document ended during it, on its own: not an office
/// error, and not a stop that the run ordered.
enum class EngineDeath {
  kNone,         ///< it did not end
  kDied,         ///< it died: a crash, or an end the server cannot explain
  kOutOfMemory,  ///< the system killed it for lack of memory
};

/// Creates automation objects by class id: the platform's (COM, or the UNO
/// bridge), or a fake in tests.
class ObjectFactory {
 public:
  virtual ~ObjectFactory() = default;
  /// Prepares automation use on the calling thread (CoInitialize).
  virtual void InitializeThread() {}
  /// Ends automation use on the calling thread (CoUninitialize).
  virtual void UninitializeThread() {}
  /// With fresh, each document gets an office engine that has served no
  /// document before; without, the server may let a clean engine serve the
  /// next document. A server whose engines never serve more than one
  /// document ignores it.
  virtual void SetFreshEnginePerDocument(bool fresh) { (void)fresh; }
  /// How many office engines may convert documents side by side, each for
  /// a thread of its own. A server of one engine per user says 1; one that
  /// sets no bound of its own says the largest int.
  virtual int MaxEngines() { return 1; }
  /// True when the server's objects may be made and used on any thread, so
  /// that threads of their own may convert; false when they belong to the
  /// thread that made them and the main thread converts (COM's rule).
  virtual bool ObjectsOnAnyThread() { return false; }
  /// Stops at once the engine that serves thread, if any: its calls in
  /// progress fail soon after. For a document past its time. Safe from any
  /// thread.
  virtual void StopEngineOf(std::thread::id thread) { (void)thread; }
  /// The run is being cut short: no engine starts from now on, and one that
  /// is starting is in the care of what ends engines with the process by
  /// the time this returns. Takes no lock.
  virtual void RefuseEngines() {}
  /// How the engine of the calling thread's last document ended during it
  /// on its own (a stop ordered through StopEngineOf is none), once: later
  /// calls give kNone. The document may do better on a fresh engine.
  virtual EngineDeath TakeEngineDeath() { return EngineDeath::kNone; }
  /// The fonts that the office put in place of those that the calling
  /// thread's last document asked for, once; none when the server cannot
  /// tell.
  virtual std::optional<std::vector<mk::FontSubstitution>> TakeFontSubstitutions() {
    return std::nullopt;
  }
  /// A new folder of this run's own, private, for a PDF on its way to its
  /// place; empty when none can be made. It goes with the run.
  virtual std::string NewStagingFolder() { return ""; }
  /// Why the last CreateObject of the calling thread failed, in English (for
  /// example "cannot create the engine's folder in /x: Permission denied");
  /// empty when unknown.
  virtual std::string LastCreateFailure() { return ""; }
  /// Why the office engines cannot write where they keep their files (a
  /// full or failing file system), in English: "FOLDER: the system's text";
  /// empty when they can, or when the server cannot tell. For a failure
  /// that the office does not explain, such as a PDF not written.
  virtual std::string EngineWriteFailure() { return ""; }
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
