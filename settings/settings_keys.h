// The sections and keys of the settings file that the run reads, each with
// the value it takes when it is missing: the export options, the watchdog's
// switch and its time-out, and the engines' reuse.
#pragma once

namespace mk::settings {

/// One key of the settings file.
struct Key {
  const char* section;
  const char* name;
  const char* default_value;
};

inline constexpr char kGeneral[] = "GENERAL";
inline constexpr char kSecurity[] = "SECURITY";
inline constexpr char kMorvikSettings[] = "MORVIK_SETTINGS";

// The export options.
inline constexpr Key kUseTaggedPdf{kGeneral, "UseTaggedPDF", "False"};
inline constexpr Key kExportNotes{kGeneral, "ExportNotes", "False"};
inline constexpr Key kExportBookmarks{kGeneral, "ExportBookmarks", "False"};
inline constexpr Key kCreatePdfA{kGeneral, "CreatePDFA", "False"};
inline constexpr Key kPageRange{kGeneral, "PageRange", ""};
inline constexpr Key kUseLosslessCompression{kGeneral, "UseLosslessCompression", "False"};
inline constexpr Key kQuality{kGeneral, "Quality", "50"};
inline constexpr Key kReduceImageResolution{kGeneral, "ReduceImageResolution", "False"};
inline constexpr Key kMaxImageResolution{kGeneral, "MaxImageResolution", "75"};
inline constexpr Key kDocEncryption{kSecurity, "DocEncryption", "False"};
inline constexpr Key kDocumentOpenPassword{kSecurity, "DocumentOpenPassword", ""};
inline constexpr Key kRestrictPermissions{kSecurity, "RestrictPermissions", "False"};
inline constexpr Key kPermissionPassword{kSecurity, "PermissionPassword", ""};
inline constexpr Key kPrinting{kSecurity, "Printing", "2"};
inline constexpr Key kChanges{kSecurity, "Changes", "4"};
inline constexpr Key kEnableCopyingOfContent{kSecurity, "EnableCopyingOfContent", "False"};
inline constexpr Key kEnableTextAccessForAccessibilityTools{
    kSecurity, "EnableTextAccessForAccessibilityTools", "False"};

// The watchdog.
inline constexpr Key kActivateTimeout{kMorvikSettings, "ActivateTimeout", "True"};
inline constexpr Key kTimeout{kMorvikSettings, "Timeout", "60000"};

// The office engines: true gives each document of a batch an engine that has
// served no document before.
inline constexpr Key kFreshEnginePerDocument{kMorvikSettings, "FreshEnginePerDocument", "False"};

// How many engines convert the documents of a batch side by side: a whole
// number from 1 to kMostEngines; empty or "Auto" lets the machine decide.
inline constexpr Key kEngines{kMorvikSettings, "Engines", "Auto"};
/// The most engines that a run starts, whatever it is asked or the machine
/// offers.
inline constexpr int kMostEngines = 64;

// A call that finds no engine service of its user running starts one, which
// ends once no call has come for this many seconds: a whole number from 1;
// 0, empty or anything else starts none.
inline constexpr Key kServiceIdleSeconds{kMorvikSettings, "ServiceIdleSeconds", "0"};

}  // namespace mk::settings
