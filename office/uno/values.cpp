/*
 * Turns automation Variants into UNO Any values for calls into the office, and brings a UNO value
 * to the type that a method or property wants. ToAny maps each kind in one switch, recursing for
 * arrays and for variant references. ToAnyArgs applies it to a call's arguments in order and stops
 * at the first failure. ConvertTo hands a value to the runtime's type converter only when its type
 * differs from the wanted one.
 */
#include "office/uno/values.h"

#include <com/sun/star/uno/Sequence.hxx>

namespace mk::automation::uno {

using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::TypeClass;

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
      // The sequence is sized first and filled in place; if an element fails, *any is left as it
      // was, because items is only stored once every element has converted.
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
      if (!value.AsObject()) {
        *any <<= Reference<css::uno::XInterface>();
        return kOk;
      }
      auto* object = dynamic_cast<const BridgeObject*>(value.AsObject().get());
      // An object from another implementation of the model has no UNO value to give.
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
      return ToAny(*value.VariantTarget(), any);
  }
  return kDispTypeMismatch;
}

HResult ToAnyArgs(const std::vector<Variant>* args, Sequence<Any>* anys) {
  size_t count = args ? args->size() : 0;
  // A null args gives an empty sequence.
  anys->realloc(static_cast<sal_Int32>(count));
  Any* any = anys->getArray();
  for (size_t i = 0; i < count; ++i) {
    HResult status = ToAny((*args)[i], &any[i]);
    if (Failed(status)) return status;
  }
  return kOk;
}

Any ConvertTo(const Any& value, const Reference<css::reflection::XIdlClass>& type) {
  // A parameter of type any takes the value as it is, with no conversion.
  if (type->getTypeClass() == TypeClass::TypeClass_ANY) return value;
  css::uno::Type wanted(type->getTypeClass(), type->getName());
  if (value.getValueType() == wanted) return value;
  return LocalConverter()->convertTo(value, wanted);
}

}  // namespace mk::automation::uno
