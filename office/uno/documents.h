// The calls of a document's life that the bridge does more for than pass
// them on: the load of a document and its store. What more, and why, is
// documents.cpp's. Private to the bridge's files.
#pragma once

#include <com/sun/star/script/XInvocation2.hpp>
#include <com/sun/star/uno/Any.hxx>
#include <com/sun/star/uno/Sequence.hxx>

#include <optional>
#include <vector>

#include "formats/font_substitution.h"
#include "platform/automation.h"
#include "office/uno/runtime.h"

namespace mk::automation::uno {

class Engine;

/// The members whose calls the bridge handles itself.
enum class MemberRole {
  kPlain,      // passed on as sent
  kLoad,       // "loadComponentFromURL" of a desktop
  kStore,      // "storeToURL" of a document
  kTerminate,  // "terminate" of a desktop
};

/// The role of the member exact_name (as the object spells it) of object.
MemberRole RoleOf(const OUString& exact_name, bool is_method,
                  const css::uno::Reference<css::uno::XInterface>& object);

/// desktop.loadComponentFromURL(params...) for engine; the loaded document,
/// or void, in *document. Throws what the call throws.
HResult LoadDocument(Engine& engine, const css::uno::Reference<css::script::XInvocation2>& desktop,
                     const css::uno::Sequence<css::uno::Any>& params, css::uno::Any* document,
                     ExceptionInfo* exception);

/// document.storeToURL(params...) for engine; once the PDF is in place,
/// *fonts are the fonts that the office put in place of those the document
/// asked for (untouched otherwise). Throws what the call throws.
HResult StoreDocument(Engine& engine,
                      const css::uno::Reference<css::script::XInvocation2>& document,
                      const css::uno::Sequence<css::uno::Any>& params,
                      std::optional<std::vector<FontSubstitution>>* fonts,
                      ExceptionInfo* exception);

}  // namespace mk::automation::uno
