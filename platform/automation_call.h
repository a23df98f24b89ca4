// The late-bound call: a member named by text, resolved and invoked on an
// automation value, with failures raised as mk::Error carrying the runtime's
// German texts. Portable: it works on whatever ObjectFactory and Object the
// platform (or a test) provides through platform/services.h.
#pragma once

#include <string>
#include <vector>

#include "platform/automation.h"
#include "platform/error.h"

namespace mk::automation {

/// Error class names of the failures raised here.
constexpr const char* kAbortErrorClass = "EAbort";
constexpr const char* kOleErrorClass = "EOleError";
constexpr const char* kOleSysErrorClass = "EOleSysError";
constexpr const char* kOleExceptionClass = "EOleException";
constexpr const char* kInvalidOpErrorClass = "EVariantInvalidOpError";
constexpr const char* kNotObjectErrorClass = "EVariantError";
constexpr const char* kIntfCastErrorClass = "EIntfCastError";

/// Looks up the system's message text for a status; empty when there is none.
using SystemTextLookup = std::string (*)(HResult status);

/// The texts of automation failures. Each takes the system-text lookup so
/// that the texts can be pinned without depending on the platform's table.
namespace texts {
/// "Operation abgebrochen"
std::string Abort();
/// "Interface nicht unterstützt"
std::string InterfaceNotSupported();
/// "Ungültige Variantenoperation"
std::string InvalidVariantOperation();
/// "Variante referenziert kein Automatisierungsobjekt"
std::string NotAnAutomationObject();
/// "Die Methode '<member>' wird vom Automatisierungsobjekt nicht unterstützt"
std::string UnknownMember(const std::string& member);
/// The system's text for status, else "OLE-Fehler XXXXXXXX".
std::string Status(HResult status, SystemTextLookup lookup = SystemMessageText);
/// "<status text>, ClassID: <class id in braces, upper case>"
std::string CreateFailed(HResult status, const std::string& class_id,
                         SystemTextLookup lookup = SystemMessageText);
/// The server's description, trimmed; when nothing is left, the text of the
/// server's error code.
std::string Exception(const ExceptionInfo& info, SystemTextLookup lookup = SystemMessageText);
/// text without its trailing blanks, control characters and periods.
std::string TrimTrailing(const std::string& text);
}  // namespace texts

/// The error that ends an operation which needs a state it is not in.
Error AbortError();

/// Creates the automation object of class_id through platform::objects().
/// Throws "%s, ClassID: %s" when it cannot be created, and "Interface nicht
/// unterstützt" when it offers no automation.
Variant CreateObject(const std::string& class_id);

/// Calls the method member of target with args (in call order). When result
/// is not null it is requested, and stored there only when the call succeeds.
/// A method without arguments whose result is requested is invoked as method
/// and property get; every other one as method. Throws mk::Error with the
/// texts above on any failure.
void CallMethod(const Variant& target, const std::string& member, std::vector<Variant> args,
                Variant* result = nullptr);

/// Puts property member of target to value (one argument, named as the put).
void PutProperty(const Variant& target, const std::string& member, Variant value);

}  // namespace mk::automation
