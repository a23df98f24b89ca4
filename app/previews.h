// The picture of a document's PDF (--previews=FOLDER, and the small ones that
// a sheet without previews holds): its first page, rendered in this process
// from the PDF as it was placed, so that it shows what the PDF shows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace mk::platform {
class UnnamedFile;
}

namespace mk::previews {

/// A preview's pixels on its longer side.
constexpr int kPreviewSide = 512;
/// The pixels on the longer side of a picture that a sheet holds itself.
constexpr int kEmbeddedSide = 180;

/// The password that opens a protected PDF, asked only for one.
using Password = std::function<std::string()>;

/// The settings' open password, read afresh from the settings file.
std::string SettingsOpenPassword();

/// The preview of the PDF at pdf, rendered and placed in folder (which ends
/// with the path separator) under the PDF's stem and ".png": a name that is
/// taken gets the first free " (n)" after the stem, as PDFs do, unless
/// overwrite, which replaces what is there. The file is written without a
/// name and gets it only whole. Gives its path; empty, with the reason in
/// English in *error, when none was made.
std::string MakePreviewFile(const std::string& pdf, const std::string& folder, bool overwrite,
                            const Password& password, std::string* error);

/// Renders the small picture of the PDF at pdf into scratch and appends its
/// base64 to side; *at and *size tell where. False, with the reason in
/// English in *error, when none was made.
bool EmbedPicture(const std::string& pdf, platform::UnnamedFile& scratch,
                  platform::UnnamedFile& side, const Password& password, int64_t* at,
                  int64_t* size, std::string* error);

/// bytes in base64 (RFC 4648, with padding).
std::string Base64(std::string_view bytes);

}  // namespace mk::previews
