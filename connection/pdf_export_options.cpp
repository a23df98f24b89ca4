#include "connection/pdf_export_options.h"

#include <string>
#include <vector>

#include "connection/messages.h"
#include "platform/console.h"
#include "platform/services.h"
#include "settings/settings_file.h"

namespace mk {

using automation::Variant;

namespace {

constexpr const char kGeneral[] = "GENERAL";
constexpr const char kSecurity[] = "SECURITY";

void WriteInformation(const char* line) {
  platform::console().WriteAndFlush(std::string(line) + "\r\n");
}

// Fills the filter data entries in their fixed order, reading each setting
// right before its entry is made.
class FilterDataBuilder {
 public:
  FilterDataBuilder(TOOoWriter& connection, const SettingsReader& reader)
      : connection_(connection), reader_(reader) {}

  std::vector<Variant> Build() {
    Add("UseTaggedPDF", Variant::Bool(Bool(kGeneral, "UseTaggedPDF")));
    Add("ExportNotes", Variant::Bool(Bool(kGeneral, "ExportNotes")));
    Add("ExportNotesPages", Variant::Bool(false));
    Add("ExportBookmarks", Variant::Bool(Bool(kGeneral, "ExportBookmarks")));
    Add("SelectPdfVersion", Variant::UInt8(Bool(kGeneral, "CreatePDFA") ? 1 : 0));
    Add("PageRange", Variant::Text(Text(kGeneral, "PageRange")));
    Add("UseLosslessCompression", Variant::Bool(Bool(kGeneral, "UseLosslessCompression")));
    Add("Quality", Variant::Int32(Int(kGeneral, "Quality", "50")));
    Add("ReduceImageResolution", Variant::Bool(Bool(kGeneral, "ReduceImageResolution")));
    Add("MaxImageResolution", Variant::Int32(Int(kGeneral, "MaxImageResolution", "75")));
    Add("FormsType", Variant::UInt8(0));
    Add("EncryptFile", Variant::Bool(Guarded("DocEncryption", "DocumentOpenPassword",
                                             connection_messages::kDocumentPasswordMissing)));
    Add("DocumentOpenPassword", Variant::Text(Text(kSecurity, "DocumentOpenPassword")));
    Add("RestrictPermissions",
        Variant::Bool(Guarded("RestrictPermissions", "PermissionPassword",
                              connection_messages::kPermissionPasswordMissing)));
    Add("PermissionPassword", Variant::Text(Text(kSecurity, "PermissionPassword")));
    Add("Printing", Variant::Int32(Int(kSecurity, "Printing", "2")));
    Add("Changes", Variant::Int32(Int(kSecurity, "Changes", "4")));
    Add("EnableCopyingOfContent", Variant::Bool(Bool(kSecurity, "EnableCopyingOfContent")));
    Add("EnableTextAccessForAccessibilityTools",
        Variant::Bool(Bool(kSecurity, "EnableTextAccessForAccessibilityTools")));
    return std::move(entries_);
  }

 private:
  void Add(const char* name, const Variant& value) {
    entries_.push_back(connection_.MakePropertyValue(name, value));
  }
  std::string Text(const char* section, const char* key) {
    return reader_.ReadText(section, key, "");
  }
  bool Bool(const char* section, const char* key) {
    return TextToBool(reader_.ReadText(section, key, "False"));
  }
  int32_t Int(const char* section, const char* key, const char* default_value) {
    return TextToInt(reader_.ReadText(section, key, default_value));
  }
  // A switch that only holds together with its password; without one the
  // user is told, and the switch goes out off.
  bool Guarded(const char* switch_key, const char* password_key, const char* warning) {
    if (!Bool(kSecurity, switch_key)) return false;
    if (!Text(kSecurity, password_key).empty()) return true;
    WriteInformation(warning);
    return false;
  }

  TOOoWriter& connection_;
  const SettingsReader& reader_;
  std::vector<Variant> entries_;
};

}  // namespace

void BuildPdfFilterData(TOOoWriter& connection, Variant& filter_data) {
  std::string path = SettingsFilePath();
  if (!SettingsFileExists(path)) {
    WriteInformation(connection_messages::kNoSettingsFile);
    return;
  }
  SettingsReader reader(path);
  filter_data = Variant::Array(FilterDataBuilder(connection, reader).Build());
}

}  // namespace mk
