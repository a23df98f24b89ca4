// The bottom of the UNO bridge: our own UNO runtime in this process, the
// text conversions between it and the automation model, and what the end of
// the process means for UNO references. Everything else of the bridge sits
// on top of this file; it knows nothing of engines or objects.
#pragma once

#include <new>
#include <string>

#include <com/sun/star/reflection/XIdlReflection.hpp>
#include <com/sun/star/script/XTypeConverter.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <rtl/ustring.hxx>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace mk::automation::uno {

namespace css = ::com::sun::star;
using ::rtl::OString;
using ::rtl::OUString;

/// Starts our own UNO runtime, once per process; later calls return at
/// once. Also prepares the process for the engines it starts: a write to a
/// dead engine's pipe fails instead of ending the process, and the process
/// becomes the subreaper of what its engines leave behind. at_process_end
/// runs when the process ends through exit(), before the runtime's own exit
/// handlers; mk itself ends through _exit (platform::EndProcess), where no
/// exit handler runs.
/// Throws a UNO exception when the runtime cannot be bootstrapped; a later
/// call tries again.
void StartRuntime(void (*at_process_end)());

/// The runtime's context and services; StartRuntime must have succeeded.
/// Never released: the end of the process tears the UNO libraries down in an
/// order of their own.
css::uno::Reference<css::uno::XComponentContext> LocalContext();
css::uno::Reference<css::reflection::XIdlReflection> LocalReflection();
css::uno::Reference<css::script::XTypeConverter> LocalConverter();

OUString ToUString(const std::string& text);
std::string ToUtf8(const OUString& text);

/// True once the process has begun to end through exit() (exit handlers run).
bool ProcessEnding();

/// Tells the leak checker of a sanitized build that object is kept on
/// purpose, with all it refers to.
inline void KeepForGood(const void* object) {
#if defined(__SANITIZE_ADDRESS__)
  if (object) __lsan_ignore_object(object);
#else
  (void)object;
#endif
}

/// Once the process is ending, empties a UNO reference without releasing
/// what it refers to: a release then may reach a bridge or a runtime that
/// the end of the process has already torn down.
template <typename T>
void ForgetAtExit(T& reference) {
  if (!ProcessEnding()) return;
  KeepForGood(reference.get());
  new (&reference) T();
}

}  // namespace mk::automation::uno
