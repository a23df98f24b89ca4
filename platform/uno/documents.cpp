/*
 * Sorts method calls on UNO objects into roles and runs load and store calls through XInvocation2.
 * RoleOf returns kLoad or kTerminate only for desktop methods with exactly those names, and kStore
 * for storeToURL on a storable object. LoadDocument and StoreDocument invoke the named member, and
 * an exception from the call is not caught here.
 */
#include "platform/uno/documents.h"

#include <com/sun/star/frame/XDesktop.hpp>
#include <com/sun/star/frame/XStorable.hpp>

#include "platform/uno/engine.h"

namespace mk::automation::uno {

using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;

namespace {

Any Invoke(const Reference<css::script::XInvocation2>& target, const OUString& member,
           const Sequence<Any>& params) {
  // The output-parameter sequences are filled by the call and then dropped; only the return value
  // is kept.
  Sequence<sal_Int16> out_indexes;
  Sequence<Any> out_values;
  return target->invoke(member, params, out_indexes, out_values);
}

}  // namespace

MemberRole RoleOf(const OUString& exact_name, bool is_method,
                  const Reference<css::uno::XInterface>& object) {
  if (!is_method) return MemberRole::kPlain;
  const bool desktop = Reference<css::frame::XDesktop>(object, UNO_QUERY).is();
  if (desktop && exact_name == "loadComponentFromURL") return MemberRole::kLoad;
  if (desktop && exact_name == "terminate") return MemberRole::kTerminate;
  // storeToURL counts on any XStorable object, not only the desktop.
  if (exact_name == "storeToURL" && Reference<css::frame::XStorable>(object, UNO_QUERY).is()) {
    return MemberRole::kStore;
  }
  return MemberRole::kPlain;
}

// The engine and exception info are unused here; the loaded component is returned through
// *document.
HResult LoadDocument(Engine&, const Reference<css::script::XInvocation2>& desktop,
                     const Sequence<Any>& params, Any* document, ExceptionInfo*) {
  *document = Invoke(desktop, "loadComponentFromURL", params);
  return kOk;
}

HResult StoreDocument(Engine&, const Reference<css::script::XInvocation2>& document,
                      const Sequence<Any>& params, ExceptionInfo*) {
  Invoke(document, "storeToURL", params);
  return kOk;
}

}  // namespace mk::automation::uno
