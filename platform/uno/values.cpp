/*
 * Converts values between the automation model's Variant and UNO's Any in both directions, and
 * between UTF-8 std::string and OUString. ToAny recurses into arrays and follows references.
 * FromAny recurses into sequences and passes interfaces and structs to the wrapping functions,
 * handing the engine down so that wrapped objects belong to it. The sequence case of FromAny and
 * ConvertTo both rely on LocalConverter.
 */
#include "platform/uno/values.h"

#include <cmath>

#include <com/sun/star/uno/Sequence.hxx>

#include "platform/uno/engine.h"

namespace mk::automation::uno {

using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::TypeClass;

OUString ToUString(const std::string& text) {
  // The length is passed explicitly, so the conversion covers every byte of text rather than
  // stopping at a terminator.
  return OUString(text.data(), static_cast<sal_Int32>(text.size()), RTL_TEXTENCODING_UTF8);
}

std::string ToUtf8(const OUString& text) {
  OString bytes = OUStringToOString(text, RTL_TEXTENCODING_UTF8);
  return std::string(bytes.getStr(), bytes.getLength());
}

HResult ToAny(const Variant& value, Any* any) {
  switch (value.kind()) {
    case Variant::Kind::kEmpty:
    case Variant::Kind::kNull:
      any->clear();
      return kOk;
    case Variant::Kind::kBool:
      *any <<= value.AsBool();
      return kOk;
    case Variant::Kind::kUInt8:
      *any <<= static_cast<sal_Int8>(value.AsUInt8());
      return kOk;
    case Variant::Kind::kInt32:
      *any <<= static_cast<sal_Int32>(value.AsInt32());
      return kOk;
    case Variant::Kind::kText:
      *any <<= ToUString(value.AsText());
      return kOk;
    case Variant::Kind::kArray: {
      // The sequence is sized up front, and item advances in step with the elements; a failing
      // element returns its status before *any is assigned, so *any keeps its earlier value.
      Sequence<Any> items(static_cast<sal_Int32>(value.AsArray().size()));
      Any* item = items.getArray();
      for (const Variant& element : value.AsArray()) {
        HResult status = ToAny(element, item++);
        if (Failed(status)) return status;
      }
      *any <<= items;
      return kOk;
    }
    case Variant::Kind::kObject: {
      // A null object becomes an empty XInterface reference, not a void Any.
      if (!value.AsObject()) {
        *any <<= Reference<css::uno::XInterface>();
        return kOk;
      }
      auto* object = dynamic_cast<const BridgeObject*>(value.AsObject().get());
      // Only the bridge's own objects know the UNO value they stand for; any other object fails
      // the conversion.
      if (!object) return kDispTypeMismatch;
      *any = object->ToAny();
      return kOk;
    }
    case Variant::Kind::kTextRef:
      if (!value.TextTarget()) return kDispTypeMismatch;
      *any <<= ToUString(*value.TextTarget());
      return kOk;
    case Variant::Kind::kVariantRef:
      if (!value.VariantTarget()) return kDispTypeMismatch;
      // Recursing lets a chain of variant references resolve to the final value.
      return ToAny(*value.VariantTarget(), any);
  }
  return kDispTypeMismatch;
}

HResult ToAnyArgs(const std::vector<Variant>* args, Sequence<Any>* anys) {
  // A null args reads as no arguments and yields an empty sequence; on failure, the entries after
  // the failing one stay default-constructed.
  size_t count = args ? args->size() : 0;
  anys->realloc(static_cast<sal_Int32>(count));
  Any* any = anys->getArray();
  for (size_t i = 0; i < count; ++i) {
    HResult status = ToAny((*args)[i], &any[i]);
    if (Failed(status)) return status;
  }
  return kOk;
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
      // Every integer width is widened to 64 bits first, so values outside the 32-bit range do not
      // survive the narrowing cast.
      return Variant::Int32(static_cast<int32_t>(number));
    }
    case TypeClass::TypeClass_FLOAT:
    case TypeClass::TypeClass_DOUBLE: {
      // The model has no floating-point kind.
      double number = 0;
      any >>= number;
      // lround rounds halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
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
      // The converter turns a sequence of any element type into a sequence of Any, so that each
      // element can be converted by the same recursion.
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

Any ConvertTo(const Any& value, const Reference<css::reflection::XIdlClass>& type) {
  // A target of type any accepts the value as it is.
  if (type->getTypeClass() == TypeClass::TypeClass_ANY) return value;
  css::uno::Type wanted(type->getTypeClass(), type->getName());
  // A value that already has the wanted type skips the converter.
  if (value.getValueType() == wanted) return value;
  return LocalConverter()->convertTo(value, wanted);
}

}  // namespace mk::automation::uno
