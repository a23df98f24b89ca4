/*
 * Drives the office suite through late-bound automation calls. Connect creates the service
 * manager; OpenDocument gets a desktop from it and loads the file hidden; ExportToPdf stores the
 * loaded document through the PDF filter; CloseDocument closes the document and terminates the
 * desktop. The object holds the three references with connected and loaded flags. OpenDocument
 * needs a prior Connect, and export and close do nothing until a load has succeeded. Each property
 * struct comes from the service manager through MakePropertyValue.
 */
#include "connection/openoffice_api.h"

#include "formats/path_parts.h"
#include "platform/automation_call.h"
#include "platform/file_url.h"
#include "platform/services.h"

namespace mk {

using automation::CallMethod;
using automation::PutProperty;
using automation::Variant;

namespace {

constexpr const char kDesktopService[] = "com.sun.star.frame.Desktop";
constexpr const char kPropertyValueType[] = "com.sun.star.beans.PropertyValue";
// The "[]" prefix names a sequence of PropertyValue, the type the value object is given so the
// filter data reaches the office as such a sequence.
constexpr const char kFilterDataType[] = "[]com.sun.star.beans.PropertyValue";
constexpr const char kPdfFilterName[] = "writer_pdf_Export";
// Together with flags 0, "_blank" loads the document into a new frame.
constexpr const char kLoadTargetFrame[] = "_blank";
constexpr int32_t kLoadSearchFlags = 0;
// Searched for anywhere in the extension, so ".html" and ".htmx" match while ".xhtml" does not.
constexpr const char kHtmlExtensionMark[] = ".htm";

// The HTML test looks at the name after the URL rule's "#" replacement.
std::string ReplaceHashes(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '#') {
      out += "%23";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The extension, ASCII letters lower-cased, holds ".htm".
bool IsHtmlName(const std::string& path) {
  // "/docs/a.HTM" yields ".htm", a match; "/docs/a.htm.txt" yields ".txt", which does not match.
  const std::string extension = AsciiLowerCase(ExtensionOf(ReplaceHashes(path)));
  return extension.find(kHtmlExtensionMark) != std::string::npos;
}

// An absent controller or view settings skips the rest without a word.
void SwitchOffOnlineLayout(const Variant& document) {
  Variant controller;
  // A throw here leaves OpenDocument with the document already recorded as loaded.
  CallMethod(document, "Getcurrentcontroller", {}, &controller);
  if (!controller.IsPresent()) return;
  Variant view_settings;
  CallMethod(controller, "getviewsettings", {}, &view_settings);
  if (!view_settings.IsPresent()) return;
  PutProperty(view_settings, "ShowOnlineLayout", Variant::Bool(false));
}

}  // namespace

TOOoWriter::TOOoWriter() { platform::objects().InitializeThread(); }

TOOoWriter::~TOOoWriter() {
  // Release every office reference still held before automation use on the
  // thread ends, so that none is used afterwards.
  document_.Clear();
  desktop_.Clear();
  service_manager_.Clear();
  platform::objects().UninitializeThread();
}

bool TOOoWriter::Connect() {
  // Creation happens only while the Variant is empty, so a second Connect reuses the service
  // manager until Disconnect clears it; a throwing creation leaves connected_ as it was.
  if (service_manager_.IsEmpty()) {
    service_manager_ = automation::CreateObject(automation::kServiceManagerClassId);
  }
  connected_ = service_manager_.IsPresent();
  return connected_;
}

bool TOOoWriter::OpenDocument(const std::string& path) {
  if (!connected_) throw automation::AbortError();
  // Each open makes a new desktop and drops the previous reference without terminating it, so
  // CloseDocument terminates only the latest one.
  CallMethod(service_manager_, "createInstance", {Variant::Text(kDesktopService)}, &desktop_);

  Variant load_args = Variant::Array({MakePropertyValue("Hidden", Variant::Bool(true)),
                                      MakePropertyValue("ReadOnly", Variant::Bool(false))});
  std::string url = platform::FileUrl(path);
  CallMethod(desktop_, "loadComponentFromURL",
             {Variant::Text(url), Variant::Text(kLoadTargetFrame), Variant::Int32(kLoadSearchFlags),
              Variant::VariantRef(&load_args)},
             &document_);
  // Recorded even for a null load, which leaves the new desktop in place and the flag false.
  document_loaded_ = document_.IsPresent();
  is_html_ = IsHtmlName(path);

  if (document_loaded_ && is_html_) SwitchOffOnlineLayout(document_);
  return document_loaded_;
}

void TOOoWriter::ExportToPdf(const std::string& pdf_path, Variant& filter_data) {
  // A failed store is not reported to the caller: the conversion step tells
  // a missing PDF by looking for the file.
  try {
    // Inside the try: without both a connection and a loaded document it returns before any call.
    if (!connected_ || !document_loaded_) return;
    Variant filter_name = MakePropertyValue("FilterName", Variant::Text(kPdfFilterName));
    Variant value_object;
    CallMethod(service_manager_, "Bridge_GetValueObject", {}, &value_object);
    CallMethod(value_object, "set",
               {Variant::Text(kFilterDataType), Variant::VariantRef(&filter_data)});
    Variant store_args =
        Variant::Array({std::move(filter_name), MakePropertyValue("FilterData", value_object)});
    std::string url = platform::FileUrl(pdf_path);
    CallMethod(document_, "StoreToURL", {Variant::Text(url), Variant::VariantRef(&store_args)});
  } catch (...) {
  }
}

void TOOoWriter::CloseDocument() {
  if (!document_loaded_) return;
  // Each flag or reference is cleared only after its call returns, so a throwing Close keeps the
  // document loaded and a throwing Terminate keeps the desktop.
  CallMethod(document_, "Close", {Variant::Bool(false)});
  document_loaded_ = false;
  document_.Clear();
  CallMethod(desktop_, "Terminate", {});
  desktop_.Clear();
}

void TOOoWriter::Disconnect() {
  // If closing throws, the connected flag and the service manager stay as they were.
  if (document_loaded_) CloseDocument();
  connected_ = false;
  service_manager_.Clear();
}

Variant TOOoWriter::MakePropertyValue(const std::string& name, const Variant& value) {
  // The puts take their values by reference, so they point at these copies rather than at the
  // caller's arguments.
  std::string name_copy = name;
  Variant value_copy = value;
  Variant property;
  CallMethod(service_manager_, "Bridge_GetStruct", {Variant::Text(kPropertyValueType)}, &property);
  PutProperty(property, "Name", Variant::TextRef(&name_copy));
  PutProperty(property, "Value", Variant::VariantRef(&value_copy));
  return property;
}

}  // namespace mk
