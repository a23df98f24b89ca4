#include "office/uno/objects.h"

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include <com/sun/star/beans/XExactName.hpp>
#include <com/sun/star/frame/XDesktop.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/IllegalArgumentException.hpp>
#include <com/sun/star/lang/WrappedTargetException.hpp>
#include <com/sun/star/lang/WrappedTargetRuntimeException.hpp>
#include <com/sun/star/reflection/InvocationTargetException.hpp>
#include <com/sun/star/reflection/XIdlField2.hpp>
#include <com/sun/star/script/CannotConvertException.hpp>
#include <cppuhelper/exc_hlp.hxx>
#include <rtl/ustring.hxx>

#include "formats/font_substitution.h"
#include "office/uno/documents.h"
#include "office/uno/engine.h"
#include "office/uno/engine_pool.h"
#include "office/uno/values.h"

namespace mk::automation::uno {

using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::TypeClass;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

namespace {

/// The way back from UNO: an interface becomes an object of engine (null
/// when empty), a struct a struct object, a sequence an array, enums and all
/// integers 32-bit, characters text.
Variant FromAny(const Any& any, const std::shared_ptr<Engine>& engine);

HResult ExceptionStatus(const Any& thrown, ExceptionInfo* exception) {
  Any target = thrown;
  // The invocation service and the office wrap what the called code threw.
  for (int depth = 0; depth < 8; ++depth) {
    css::lang::WrappedTargetException wrapped;
    css::lang::WrappedTargetRuntimeException wrapped_runtime;
    if (target >>= wrapped) {
      if (!wrapped.TargetException.hasValue()) break;
      target = wrapped.TargetException;
    } else if (target >>= wrapped_runtime) {
      if (!wrapped_runtime.TargetException.hasValue()) break;
      target = wrapped_runtime.TargetException;
    } else {
      break;
    }
  }
  css::uno::Exception error;
  std::string description;
  if (target >>= error) description = ToUtf8(error.Message);
  if (description.empty()) description = ToUtf8(target.getValueTypeName());
  if (exception) {
    exception->description = description;
    exception->code = kDispException;
  }
  return kDispException;
}

/// Runs a call into UNO here and turns what it throws into a status.
HResult StatusOfUnoCallHere(Engine* engine, ExceptionInfo* exception,
                            const std::function<HResult()>& call) {
  try {
    return call();
  } catch (const css::lang::DisposedException&) {
    return kRpcDisconnected;
  } catch (const css::script::CannotConvertException&) {
    return kDispTypeMismatch;
  } catch (const css::lang::IllegalArgumentException& error) {
    // Thrown by the invocation service itself for a wrong argument list;
    // what the called code throws arrives wrapped.
    if (error.Message.indexOf("number of parameters") >= 0) return kDispBadParamCount;
    return kDispTypeMismatch;
  } catch (const css::uno::RuntimeException& error) {
    if (engine && !engine->Alive()) return kRpcDisconnected;
    return ExceptionStatus(Any(error), exception);
  } catch (const css::uno::Exception&) {
    return ExceptionStatus(cppu::getCaughtException(), exception);
  }
}

/// Runs a call into UNO, on engine's main thread when the call goes to an
/// engine, and turns what it throws into a status.
HResult StatusOfUnoCall(Engine* engine, ExceptionInfo* exception,
                        const std::function<HResult()>& call, bool end_expected = false) {
  if (!engine) return StatusOfUnoCallHere(engine, exception, call);
  HResult status = kRpcDisconnected;
  engine->OnMainThread([&] { status = StatusOfUnoCallHere(engine, exception, call); });
  if (status == kRpcDisconnected && !end_expected) NoteEngineDeath(*engine);
  return status;
}

/// An object of the engine, called through its Invocation service.
class EngineObject : public BridgeObject {
 public:
  EngineObject(std::shared_ptr<Engine> engine, Reference<css::uno::XInterface> object)
      : engine_(std::move(engine)), use_(engine_->DocumentsServed()), object_(std::move(object)) {}

  ~EngineObject() override {
    ForgetAtExit(object_);
    ForgetAtExit(invocation_);
  }

  Any ToAny() const override { return Any(object_); }

  HResult GetIdOfName(const std::string& name, DispId* id) override {
    if (!engine_->Alive() || engine_->DocumentsServed() != use_) return kRpcDisconnected;
    return Doubted(StatusOfUnoCall(engine_.get(), nullptr, [&] { return Resolve(name, id); }));
  }

  HResult Invoke(DispId id, CallKind kind, std::vector<Variant>* args, Variant* result,
                 ExceptionInfo* exception) override {
    if (id < 0 || static_cast<size_t>(id) >= members_.size()) return Doubted(kDispMemberNotFound);
    // The objects of a use that has ended are gone for their client, also
    // when the engine serves on: no document reaches what another left.
    if (!engine_->Alive() || engine_->DocumentsServed() != use_) return kRpcDisconnected;
    const Member& member = members_[id];
    if (member.role == MemberRole::kTerminate && kind != CallKind::kPropertyPut) {
      return Terminate(args, result, exception);
    }
    Sequence<Any> params;
    HResult status = ToAnyArgs(args, &params);
    Any value;
    std::optional<std::vector<FontSubstitution>> fonts;
    if (!Failed(status)) {
      status = StatusOfUnoCall(engine_.get(), exception, [&] {
        return Call(member, kind, params, &value, &fonts, exception);
      });
    }
    if (status == kOk && member.role == MemberRole::kLoad && !IsObject(value)) {
      DoubtEngine(*engine_);  // the load gave no document
    }
    // The fonts of a document are its client's, on the client's thread.
    if (member.role == MemberRole::kLoad) NoteDocumentFonts(std::nullopt);
    if (status == kOk && member.role == MemberRole::kStore) NoteDocumentFonts(std::move(fonts));
    if (status == kOk && result) *result = FromAny(value, engine_);
    return Doubted(status);
  }

 private:
  struct Member {
    OUString name;
    bool is_method = false;
    MemberRole role = MemberRole::kPlain;
  };

  HResult Resolve(const std::string& name, DispId* id) {
    if (!invocation_.is()) invocation_ = engine_->Wrap(object_);
    OUString exact = ToUString(name);
    Reference<css::beans::XExactName> exact_names(invocation_, UNO_QUERY);
    if (exact_names.is()) exact = exact_names->getExactName(exact);
    for (size_t i = 0; i < members_.size(); ++i) {
      if (members_[i].name == exact) {
        *id = static_cast<DispId>(i);
        return kOk;
      }
    }
    Member member{exact, invocation_->hasMethod(exact) != 0};
    if (exact.isEmpty() || (!member.is_method && !invocation_->hasProperty(exact))) {
      return kDispUnknownName;
    }
    member.role = RoleOf(exact, member.is_method, object_);
    members_.push_back(member);
    *id = static_cast<DispId>(members_.size() - 1);
    return kOk;
  }

  /// A failed call leaves the engine in doubt.
  HResult Doubted(HResult status) {
    if (Failed(status)) DoubtEngine(*engine_);
    return status;
  }

  static bool IsObject(const Any& value) {
    Reference<css::uno::XInterface> object;
    return (value >>= object) && object.is();
  }

  /// "terminate" ends the document's use of the engine; the engine serves
  /// the next document, or ends.
  HResult Terminate(std::vector<Variant>* args, Variant* result, ExceptionInfo* exception) {
    if (!args->empty()) return Doubted(kDispBadParamCount);
    bool agreed = true;
    HResult status = EndDocumentUse(
        engine_, object_,
        [&](bool* terminated) {
          // The engine's main thread goes back to the engine before it is
          // told to terminate, so that it can end.
          engine_->ReleaseMainThread();
          HResult called = StatusOfUnoCall(
              engine_.get(), exception,
              [&] {
                *terminated =
                    Reference<css::frame::XDesktop>(object_, UNO_QUERY_THROW)->terminate();
                return kOk;
              },
              /*end_expected=*/true);
          // The engine may end before it answers; either way it is to be gone.
          if (called == kRpcDisconnected) {
            called = kOk;
            *terminated = true;
          }
          return called;
        },
        &agreed);
    Any value;
    value <<= agreed;
    if (status == kOk && result) *result = FromAny(value, engine_);
    return status;
  }

  /// fonts receives what a store found of the document's fonts.
  HResult Call(const Member& member, CallKind kind, const Sequence<Any>& params, Any* value,
               std::optional<std::vector<FontSubstitution>>* fonts, ExceptionInfo* exception) {
    if (kind != CallKind::kPropertyPut && member.role == MemberRole::kLoad) {
      return LoadDocument(*engine_, invocation_, params, value, exception);
    }
    if (kind != CallKind::kPropertyPut && member.role == MemberRole::kStore) {
      return StoreDocument(*engine_, invocation_, params, fonts, exception);
    }
    if (kind == CallKind::kPropertyPut) {
      if (params.getLength() != 1) return kDispBadParamCount;
      invocation_->setValue(member.name, params[0]);
      return kOk;
    }
    if (member.is_method) {
      Sequence<sal_Int16> out_indexes;
      Sequence<Any> out_values;
      *value = invocation_->invoke(member.name, params, out_indexes, out_values);
      return kOk;
    }
    if (params.hasElements()) return kDispBadParamCount;
    *value = invocation_->getValue(member.name);
    return kOk;
  }

  std::shared_ptr<Engine> engine_;
  /// The use of the engine that the object belongs to (InUse).
  int use_;
  Reference<css::uno::XInterface> object_;
  Reference<css::script::XInvocation2> invocation_;
  std::vector<Member> members_;
};

/// A UNO struct made through core reflection; property puts set its fields.
class StructObject : public BridgeObject {
 public:
  StructObject(Reference<css::reflection::XIdlClass> type, Any value)
      : type_(std::move(type)), value_(std::move(value)) {}

  Any ToAny() const override { return value_; }

  HResult GetIdOfName(const std::string& name, DispId* id) override {
    return StatusOfUnoCall(nullptr, nullptr, [&] {
      OUString wanted = ToUString(name);
      const Sequence<Reference<css::reflection::XIdlField>> fields = type_->getFields();
      for (const auto& field : fields) {
        if (field->getName().equalsIgnoreAsciiCase(wanted)) {
          fields_.push_back(Reference<css::reflection::XIdlField2>(field, UNO_QUERY));
          *id = static_cast<DispId>(fields_.size() - 1);
          return kOk;
        }
      }
      return kDispUnknownName;
    });
  }

  HResult Invoke(DispId id, CallKind kind, std::vector<Variant>* args, Variant* result,
                 ExceptionInfo* exception) override {
    if (id < 0 || static_cast<size_t>(id) >= fields_.size()) return kDispMemberNotFound;
    Sequence<Any> params;
    HResult status = ToAnyArgs(args, &params);
    if (Failed(status)) return status;
    const Reference<css::reflection::XIdlField2>& field = fields_[id];
    return StatusOfUnoCall(nullptr, exception, [&] {
      if (kind == CallKind::kPropertyPut) {
        if (params.getLength() != 1) return kDispBadParamCount;
        field->set(value_, ConvertTo(params[0], field->getType()));
        return kOk;
      }
      if (params.hasElements()) return kDispBadParamCount;
      if (result) *result = FromAny(field->get(value_), nullptr);
      return kOk;
    });
  }

 private:
  Reference<css::reflection::XIdlClass> type_;
  Any value_;
  std::vector<Reference<css::reflection::XIdlField2>> fields_;
};

/// Holds one value; "set"(type name, value) converts the value to that type,
/// so that a value reaches the engine typed as the called code expects.
class ValueObject : public BridgeObject {
 public:
  Any ToAny() const override { return value_; }

  HResult GetIdOfName(const std::string& name, DispId* id) override {
    if (!ToUString(name).equalsIgnoreAsciiCase("set")) return kDispUnknownName;
    *id = kSet;
    return kOk;
  }

  HResult Invoke(DispId id, CallKind kind, std::vector<Variant>* args, Variant*,
                 ExceptionInfo* exception) override {
    if (id != kSet || kind == CallKind::kPropertyPut) return kDispMemberNotFound;
    Sequence<Any> params;
    HResult status = ToAnyArgs(args, &params);
    if (Failed(status)) return status;
    if (params.getLength() != 2) return kDispBadParamCount;
    OUString type_name;
    if (!(params[0] >>= type_name)) return kDispTypeMismatch;
    return StatusOfUnoCall(nullptr, exception, [&] {
      Reference<css::reflection::XIdlClass> type = LocalReflection()->forName(type_name);
      if (!type.is()) return kDispTypeMismatch;
      value_ = ConvertTo(params[1], type);
      return kOk;
    });
  }

 private:
  static constexpr DispId kSet = 0;

  Any value_;
};

/// The suite's service manager: creates the engine's services, structs and
/// value objects. When its engine has gone, the next "createInstance" starts
/// a new one; objects of the old engine stay disconnected.
class ServiceManagerObject : public BridgeObject {
 public:
  explicit ServiceManagerObject(std::shared_ptr<Engine> engine)
      : engine_(std::move(engine)), use_(engine_->DocumentsServed()) {}

  Any ToAny() const override { return Any(engine_->ServiceManager()); }

  HResult GetIdOfName(const std::string& name, DispId* id) override {
    for (const auto& member : kMembers) {
      if (ToUString(name).equalsIgnoreAsciiCase(OUString::createFromAscii(member.name))) {
        *id = member.id;
        return kOk;
      }
    }
    return kDispUnknownName;
  }

  HResult Invoke(DispId id, CallKind kind, std::vector<Variant>* args, Variant* result,
                 ExceptionInfo* exception) override {
    if ((id != kCreateInstance && id != kGetStruct && id != kGetValueObject) ||
        kind == CallKind::kPropertyPut) {
      return kDispMemberNotFound;
    }
    Sequence<Any> params;
    HResult status = ToAnyArgs(args, &params);
    if (Failed(status)) return status;
    // "createInstance" and "Bridge_GetStruct" take a name, the value object nothing.
    const bool takes_name = id != kGetValueObject;
    if (params.getLength() != (takes_name ? 1 : 0)) return kDispBadParamCount;
    OUString name;
    if (takes_name && !(params[0] >>= name)) return kDispTypeMismatch;
    Variant made;
    if (id == kCreateInstance) {
      status = CreateInstance(name, &made, exception);
    } else if (id == kGetStruct) {
      status = StatusOfUnoCall(nullptr, exception, [&] { return MakeStruct(name, &made); });
    } else {
      made = Variant::Object(std::make_shared<ValueObject>());
    }
    if (status == kOk && result) *result = std::move(made);
    return status;
  }

 private:
  static constexpr DispId kCreateInstance = 0;
  static constexpr DispId kGetStruct = 1;
  static constexpr DispId kGetValueObject = 2;
  static constexpr struct {
    const char* name;
    DispId id;
  } kMembers[] = {{"createInstance", kCreateInstance},
                  {"Bridge_GetStruct", kGetStruct},
                  {"Bridge_GetValueObject", kGetValueObject}};

  /// An engine that died, is in doubt or whose use has ended gives way to
  /// the next engine; so does one whose call fails, once.
  HResult CreateInstance(const OUString& name, Variant* made, ExceptionInfo* exception) {
    HResult status = kRpcDisconnected;
    for (int attempt = 0; attempt < 2 && Failed(status); ++attempt) {
      if (!InUse(*engine_, use_)) {
        std::shared_ptr<Engine> engine = AcquireEngine();
        if (!engine) return kServerExecFailure;
        engine_ = engine;
        use_ = engine_->DocumentsServed();
      }
      status = StatusOfUnoCall(engine_.get(), exception, [&] {
        Reference<css::uno::XInterface> object =
            engine_->ServiceManager()->createInstanceWithContext(name, engine_->Context());
        *made = FromAny(Any(object), engine_);
        return kOk;
      });
      if (Failed(status)) DoubtEngine(*engine_);
    }
    return status;
  }

  static HResult MakeStruct(const OUString& name, Variant* made) {
    Reference<css::reflection::XIdlClass> type = LocalReflection()->forName(name);
    if (!type.is() || type->getTypeClass() != css::uno::TypeClass_STRUCT) {
      return kDispTypeMismatch;
    }
    Any value;
    type->createObject(value);
    *made = Variant::Object(std::make_shared<StructObject>(type, value));
    return kOk;
  }

  std::shared_ptr<Engine> engine_;
  int use_;
};

Variant WrapEngineObject(const std::shared_ptr<Engine>& engine,
                         const Reference<css::uno::XInterface>& object) {
  if (!object.is()) return Variant::Null();
  if (!engine) return Variant::Object(nullptr);
  return Variant::Object(std::make_shared<EngineObject>(engine, object));
}

Variant WrapStruct(const Any& value) {
  Reference<css::reflection::XIdlClass> type = LocalReflection()->forName(value.getValueTypeName());
  return Variant::Object(std::make_shared<StructObject>(type, value));
}

Variant FromAny(const Any& any, const std::shared_ptr<Engine>& engine) {
  switch (any.getValueTypeClass()) {
    case TypeClass::TypeClass_BOOLEAN:
      return Variant::Bool(*static_cast<const sal_Bool*>(any.getValue()) != 0);
    case TypeClass::TypeClass_BYTE:
      return Variant::UInt8(static_cast<uint8_t>(*static_cast<const sal_Int8*>(any.getValue())));
    case TypeClass::TypeClass_SHORT:
    case TypeClass::TypeClass_UNSIGNED_SHORT:
    case TypeClass::TypeClass_LONG:
    case TypeClass::TypeClass_UNSIGNED_LONG:
    case TypeClass::TypeClass_HYPER:
    case TypeClass::TypeClass_UNSIGNED_HYPER: {
      sal_Int64 number = 0;
      any >>= number;
      return Variant::Int32(static_cast<int32_t>(number));
    }
    case TypeClass::TypeClass_FLOAT:
    case TypeClass::TypeClass_DOUBLE: {
      // The model has no floating-point kind.
      double number = 0;
      any >>= number;
      return Variant::Int32(static_cast<int32_t>(std::lround(number)));
    }
    case TypeClass::TypeClass_ENUM:
      return Variant::Int32(*static_cast<const sal_Int32*>(any.getValue()));
    case TypeClass::TypeClass_CHAR:
      return Variant::Text(ToUtf8(OUString(*static_cast<const sal_Unicode*>(any.getValue()))));
    case TypeClass::TypeClass_STRING:
      return Variant::Text(ToUtf8(*static_cast<const OUString*>(any.getValue())));
    case TypeClass::TypeClass_TYPE:
      return Variant::Text(
          ToUtf8(static_cast<const css::uno::Type*>(any.getValue())->getTypeName()));
    case TypeClass::TypeClass_STRUCT:
    case TypeClass::TypeClass_EXCEPTION:
      return WrapStruct(any);
    case TypeClass::TypeClass_SEQUENCE: {
      Sequence<Any> items;
      LocalConverter()->convertTo(any, cppu::UnoType<Sequence<Any>>::get()) >>= items;
      std::vector<Variant> array;
      for (const Any& item : std::as_const(items)) array.push_back(FromAny(item, engine));
      return Variant::Array(std::move(array));
    }
    case TypeClass::TypeClass_INTERFACE:
      return WrapEngineObject(engine,
                              *static_cast<const Reference<css::uno::XInterface>*>(any.getValue()));
    default:
      return Variant();
  }
}

}  // namespace

HResult CreateServiceManagerObject(ObjectRef* object) {
  std::shared_ptr<Engine> engine;
  try {
    StartEnginePool();
    engine = AcquireEngine();
  } catch (const css::uno::Exception&) {
    engine = nullptr;  // our own UNO runtime could not start
  }
  if (!engine) return kServerExecFailure;
  *object = std::make_shared<ServiceManagerObject>(engine);
  return kOk;
}

}  // namespace mk::automation::uno
