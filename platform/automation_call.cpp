/*
 * Turns late-bound calls into thrown mk::Error values carrying the runtime's German texts.
 * CreateObject asks platform::objects() for the object and checks that it offers automation.
 * CallMethod and PutProperty both go through Invoke, which checks the target, resolves the member
 * name, invokes it and hands any failing status to RaiseCallFailure to pick an error class and
 * text. The texts namespace builds every message and falls back to a hexadecimal status when the
 * system lookup has none.
 */
#include "platform/automation_call.h"

#include <cstdio>

#include "formats/path_parts.h"
#include "platform/services.h"

namespace mk::automation {

// Every text that an automation failure can carry, in the wording of the
// German runtime whose messages the tool reports.
namespace texts {
namespace {
constexpr const char kAbort[] = "Operation abgebrochen";
constexpr const char kInterfaceNotSupported[] = "Interface nicht unterstützt";
constexpr const char kInvalidVariantOperation[] = "Ungültige Variantenoperation";
constexpr const char kNotAnAutomationObject[] = "Variante referenziert kein Automatisierungsobjekt";
constexpr const char kUnknownMemberBefore[] = "Die Methode '";
constexpr const char kUnknownMemberAfter[] = "' wird vom Automatisierungsobjekt nicht unterstützt";
constexpr const char kOleErrorFormat[] = "OLE-Fehler %.8X";
constexpr const char kClassIdSeparator[] = ", ClassID: ";
}  // namespace

std::string Abort() { return kAbort; }
std::string InterfaceNotSupported() { return kInterfaceNotSupported; }
std::string InvalidVariantOperation() { return kInvalidVariantOperation; }
std::string NotAnAutomationObject() { return kNotAnAutomationObject; }

std::string UnknownMember(const std::string& member) {
  return kUnknownMemberBefore + member + kUnknownMemberAfter;
}

// Scans backward past every byte that is a blank, control character (anything up to ' ') or
// period, so "Zeile 1.\r\n\t . .. " becomes "Zeile 1". It stops at the first other byte, so inner
// periods as in "v1.2 kaputt" and leading blanks stay.
std::string TrimTrailing(const std::string& text) {
  size_t end = text.size();
  while (end > 0) {
    // The unsigned cast keeps UTF-8 bytes above 127, such as those of "ü", from comparing as
    // negative and being trimmed as blanks.
    unsigned char c = static_cast<unsigned char>(text[end - 1]);
    if (c > ' ' && c != '.') break;
    --end;
  }
  return text.substr(0, end);
}

std::string Status(HResult status, SystemTextLookup lookup) {
  std::string text = TrimTrailing(lookup(status));
  if (!text.empty()) return text;
  char buffer[32];
  // %.8X pads to eight hex digits, so 0x00ABCDEF gives "OLE-Fehler 00ABCDEF". The unsigned cast
  // prints a negative status such as kDispMemberNotFound as 80020003.
  std::snprintf(buffer, sizeof buffer, kOleErrorFormat, static_cast<unsigned>(status));
  return buffer;
}

std::string CreateFailed(HResult status, const std::string& class_id, SystemTextLookup lookup) {
  std::string id = AsciiUpperCase(class_id);
  // An id is upper-cased first. One without a leading brace gets braces on both ends; one starting
  // with '{' is kept as it is.
  if (id.empty() || id.front() != '{') id = "{" + id + "}";
  return Status(status, lookup) + kClassIdSeparator + id;
}

std::string Exception(const ExceptionInfo& info, SystemTextLookup lookup) {
  std::string text = TrimTrailing(info.description);
  return text.empty() ? Status(info.code, lookup) : text;
}

}  // namespace texts

Error AbortError() { return Error(kAbortErrorClass, texts::Abort()); }

namespace {

// The object a member is called on, or the error that a call on target raises.
Object& Target(const Variant& target) {
  // Any non-object kind, including empty and null, is an invalid variant operation. An object kind
  // whose pointer is null or lacks automation raises the separate not-an-object class.
  if (target.kind() != Variant::Kind::kObject) {
    throw Error(kInvalidOpErrorClass, texts::InvalidVariantOperation());
  }
  Object* object = target.AsObject().get();
  if (!object || !object->SupportsAutomation()) {
    throw Error(kNotObjectErrorClass, texts::NotAnAutomationObject());
  }
  return *object;
}

[[noreturn]] void RaiseCallFailure(HResult status, const std::string& member,
                                   const ExceptionInfo& exception) {
  if (status == kDispUnknownName) throw Error(kOleErrorClass, texts::UnknownMember(member), status);
  if (status == kDispException) {
    throw Error(kOleExceptionClass, texts::Exception(exception), exception.code);
  }
  throw Error(kOleSysErrorClass, texts::Status(status), status);
}

void Invoke(const Variant& target, const std::string& member, CallKind kind,
            std::vector<Variant>* args, Variant* result) {
  Object& object = Target(target);
  DispId id = 0;
  ExceptionInfo exception;
  HResult status = object.GetIdOfName(member, &id);
  // exception is still default at this point, since GetIdOfName fills none, so a failed lookup is
  // reported by its status alone.
  if (Failed(status)) RaiseCallFailure(status, member, exception);

  Variant answer;
  // The answer goes into a local so that *result stays untouched when Invoke fails. A null result
  // asks the object for no result at all.
  status = object.Invoke(id, kind, args, result ? &answer : nullptr, &exception);
  if (Failed(status)) RaiseCallFailure(status, member, exception);
  if (result) *result = std::move(answer);
}

}  // namespace

Variant CreateObject(const std::string& class_id) {
  ObjectRef object;
  HResult status = platform::objects().CreateObject(class_id, &object);
  // kNoInterface is itself a failing status, so it is tested before Failed to get the interface
  // text instead of the class-id text.
  if (status == kNoInterface) throw Error(kIntfCastErrorClass, texts::InterfaceNotSupported());
  if (Failed(status)) throw Error(kOleSysErrorClass, texts::CreateFailed(status, class_id), status);
  if (!object || !object->SupportsAutomation()) {
    throw Error(kIntfCastErrorClass, texts::InterfaceNotSupported());
  }
  return Variant::Object(std::move(object));
}

void CallMethod(const Variant& target, const std::string& member, std::vector<Variant> args,
                Variant* result) {
  // With args {} and a result, the call is kMethodGet. An argument, or no result, makes it
  // kMethod.
  CallKind kind = (args.empty() && result) ? CallKind::kMethodGet : CallKind::kMethod;
  Invoke(target, member, kind, &args, result);
}

void PutProperty(const Variant& target, const std::string& member, Variant value) {
  std::vector<Variant> args;
  args.push_back(std::move(value));
  Invoke(target, member, CallKind::kPropertyPut, &args, nullptr);
}

}  // namespace mk::automation
