/*
 * Builds the PDF filter data from the settings file. When the file exists, each entry is made
 * through the connection's MakePropertyValue in a fixed order, with its value read from the
 * settings just before. A missing file writes an information line and leaves filter_data
 * untouched. Every entry is a struct from the service manager, so the connection must be
 * connected.
 */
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

// Writes the line with CRLF and flushes it at once, so it shows before any later output.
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
    Add("UseTaggedPDF", Variant::Bool(Bool(settings::kUseTaggedPdf)));
    Add("ExportNotes", Variant::Bool(Bool(settings::kExportNotes)));
    // A fixed value, not read from the file, as is FormsType 0 below.
    Add("ExportNotesPages", Variant::Bool(false));
    Add("ExportBookmarks", Variant::Bool(Bool(settings::kExportBookmarks)));
    // The PDF/A switch selects version value 1 when on and 0 otherwise.
    Add("SelectPdfVersion", Variant::UInt8(Bool(settings::kCreatePdfA) ? 1 : 0));
    Add("PageRange", Variant::Text(reader_.Read(settings::kPageRange)));
    Add("UseLosslessCompression", Variant::Bool(Bool(settings::kUseLosslessCompression)));
    Add("Quality", Variant::Int32(Int(settings::kQuality)));
    Add("ReduceImageResolution", Variant::Bool(Bool(settings::kReduceImageResolution)));
    Add("MaxImageResolution", Variant::Int32(Int(settings::kMaxImageResolution)));
    Add("FormsType", Variant::UInt8(0));
    Add("EncryptFile",
        Variant::Bool(Guarded(settings::kDocEncryption, settings::kDocumentOpenPassword,
                              connection_messages::kDocumentPasswordMissing)));
    // The password goes out as read, even when the guard above turned encryption off.
    Add("DocumentOpenPassword", Variant::Text(reader_.Read(settings::kDocumentOpenPassword)));
    Add("RestrictPermissions",
        Variant::Bool(Guarded(settings::kRestrictPermissions, settings::kPermissionPassword,
                              connection_messages::kPermissionPasswordMissing)));
    Add("PermissionPassword", Variant::Text(reader_.Read(settings::kPermissionPassword)));
    Add("Printing", Variant::Int32(Int(settings::kPrinting)));
    Add("Changes", Variant::Int32(Int(settings::kChanges)));
    Add("EnableCopyingOfContent", Variant::Bool(Bool(settings::kEnableCopyingOfContent)));
    Add("EnableTextAccessForAccessibilityTools",
        Variant::Bool(Bool(settings::kEnableTextAccessForAccessibilityTools)));
    return std::move(entries_);
  }

 private:
  void Add(const char* name, const Variant& value) {
    entries_.push_back(connection_.MakePropertyValue(name, value));
  }
  bool Bool(const settings::Key& key) { return TextToBool(reader_.Read(key)); }
  int32_t Int(const settings::Key& key) { return TextToInt(reader_.Read(key)); }
  // A switch that only holds together with its password; without one the
  // user is told, and the switch goes out off.
  bool Guarded(const settings::Key& switch_key, const settings::Key& password_key,
               const char* warning) {
    // Off gives false with no warning; on with a non-empty password gives true; on with an empty
    // password writes the warning and gives false.
    if (!Bool(switch_key)) return false;
    if (!reader_.Read(password_key).empty()) return true;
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
  // The array replaces filter_data only once every entry is built, so a throw partway through the
  // build leaves it unchanged.
  filter_data = Variant::Array(FilterDataBuilder(connection, reader).Build());
}

}  // namespace mk
