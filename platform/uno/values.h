// Values between the automation model and UNO: Variant <-> Any. Private to
// the bridge's files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <com/sun/star/reflection/XIdlClass.hpp>
#include <com/sun/star/uno/Any.hxx>
#include <rtl/ustring.hxx>

#include "platform/automation.h"

namespace mk::automation::uno {

namespace css = ::com::sun::star;
using ::rtl::OString;
using ::rtl::OUString;

class Engine;

/// An automation object of the bridge, which stands for a UNO value.
class BridgeObject : public Object {
 public:
  /// The UNO value the object stands for when it is passed to UNO.
  virtual css::uno::Any ToAny() const = 0;
};

OUString ToUString(const std::string& text);
std::string ToUtf8(const OUString& text);

/// boolean -> boolean, unsigned 8-bit -> byte, 32-bit -> long, text ->
/// string, array -> sequence of any, object -> what it stands for, empty and
/// null -> void; a reference passes what it refers to. kDispTypeMismatch for
/// an object that is not the bridge's.
HResult ToAny(const Variant& value, css::uno::Any* any);
/// The arguments of a call, in call order.
HResult ToAnyArgs(const std::vector<Variant>* args, css::uno::Sequence<css::uno::Any>* anys);

/// The other way: an interface becomes an object of engine (null when
/// empty), a struct a struct object, a sequence an array, enums and all
/// integers 32-bit, characters text.
Variant FromAny(const css::uno::Any& any, const std::shared_ptr<Engine>& engine);

/// value converted to type; throws what the converter throws.
css::uno::Any ConvertTo(const css::uno::Any& value,
                        const css::uno::Reference<css::reflection::XIdlClass>& type);

// Made in objects.cpp.
Variant WrapEngineObject(const std::shared_ptr<Engine>& engine,
                         const css::uno::Reference<css::uno::XInterface>& object);
Variant WrapStruct(const css::uno::Any& value);

}  // namespace mk::automation::uno
