// Values from the automation model to UNO: Variant -> Any. The way back
// makes objects, and is theirs (objects.cpp).
#pragma once

#include <vector>

#include <com/sun/star/reflection/XIdlClass.hpp>
#include <com/sun/star/uno/Any.hxx>

#include "platform/automation.h"
#include "office/uno/runtime.h"

namespace mk::automation::uno {

/// An automation object of the bridge, which stands for a UNO value.
class BridgeObject : public Object {
 public:
  /// The UNO value the object stands for when it is passed to UNO.
  virtual css::uno::Any ToAny() const = 0;
};

/// boolean -> boolean, unsigned 8-bit -> byte, 32-bit -> long, text ->
/// string, array -> sequence of any, object -> what it stands for, empty and
/// null -> void; a reference passes what it refers to. kDispTypeMismatch for
/// an object that is not the bridge's.
HResult ToAny(const Variant& value, css::uno::Any* any);
/// The arguments of a call, in call order.
HResult ToAnyArgs(const std::vector<Variant>* args, css::uno::Sequence<css::uno::Any>* anys);

/// value converted to type; throws what the converter throws.
css::uno::Any ConvertTo(const css::uno::Any& value,
                        const css::uno::Reference<css::reflection::XIdlClass>& type);

}  // namespace mk::automation::uno
