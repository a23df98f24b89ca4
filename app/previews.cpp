/*
 * Makes first-page pictures of PDFs that are already placed. MakePreviewFile renders a large PNG
 * into a nameless file in the target folder and names it only afterwards, while EmbedPicture
 * renders a small one into a scratch file and appends its base64 to a side file, reporting where
 * it went. Failures come back as an empty result or false, with the reason in *error, rather than
 * as exceptions.
 */
#include "app/previews.h"

#include <cstdint>
#include <memory>

#include "formats/path_parts.h"
#include "formats/pdf_preview.h"
#include "platform/files.h"
#include "platform/services.h"
#include "platform/unnamed_file.h"
#include "settings/settings_file.h"
#include "settings/settings_keys.h"

namespace mk::previews {
namespace {

constexpr const char kPng[] = ".png";

/// The first name for the preview in folder that is free and now claimed
/// (any name with overwrite); empty, with the system's text in *error, when
/// the folder cannot tell.
std::string ClaimPreviewName(const std::string& folder, const std::string& stem, bool overwrite,
                             std::string* error) {
  // n of 0 gives the bare stem; from 1 on, the stem gets a counter. For example, with "report.png"
  // and "report (1).png" taken, "report (2).png" is returned. The loop ends only on a claim, on
  // overwrite, or on a failure.
  for (int n = 0;; ++n) {
    const std::string name =
        folder + (n == 0 ? stem : stem + " (" + std::to_string(n) + ")") + kPng;
    // With overwrite, the bare name is returned without a claim, which is why the caller releases
    // a claim only when overwrite is off.
    if (overwrite) return name;
    std::string reason;
    switch (platform::files().ClaimName(name, &reason)) {
      case platform::ClaimResult::kClaimed:
        return name;
      case platform::ClaimResult::kTaken:
        continue;
      case platform::ClaimResult::kFailed:
        *error = "no name can be claimed for it in " + folder + ": " + reason;
        // An empty name is the failure signal, which MakePreviewFile tests for.
        return "";
    }
  }
}

}  // namespace

std::string SettingsOpenPassword() {
  // Any exception while opening or reading the settings file yields an empty password, so a
  // missing or unreadable file does not stop a preview.
  try {
    return SettingsReader(SettingsFilePath()).Read(settings::kDocumentOpenPassword);
  } catch (...) {
    return "";
  }
}

std::string MakePreviewFile(const std::string& pdf, const std::string& folder, bool overwrite,
                            const Password& password, std::string* error) {
  // The stem comes from the PDF's file name, so "/out/a.pdf" gives "a" and previews are named
  // after the PDF as it was placed.
  const std::string stem = StemOf(FileNamePart(pdf));
  std::unique_ptr<platform::UnnamedFile> file =
      platform::UnnamedFile::Create(folder, stem + kPng, error);
  if (!file) {
    *error = "it cannot be written in " + folder + ": " + *error;
    return "";
  }
  platform::PreviewSize size;
  // Rendering comes before claiming a name, so a render failure leaves no claim behind.
  if (!platform::RenderFirstPage(pdf, password, kPreviewSide, file->path(), &size, error)) {
    return "";
  }
  const std::string name = ClaimPreviewName(folder, stem, overwrite, error);
  if (name.empty()) return "";
  const bool placed = file->Place(name, error);
  // The claim is dropped whether or not placing worked; once the file is placed, it keeps the name
  // taken for later searches.
  if (!overwrite) platform::files().ReleaseClaim(name);
  if (!placed) {
    *error = "it cannot be put in its place " + name + ": " + *error;
    return "";
  }
  return name;
}

bool EmbedPicture(const std::string& pdf, platform::UnnamedFile& scratch,
                  platform::UnnamedFile& side, const Password& password, int64_t* at,
                  int64_t* size, std::string* error) {
  platform::PreviewSize pixels;
  if (!platform::RenderFirstPage(pdf, password, kEmbeddedSide, scratch.path(), &pixels, error)) {
    return false;
  }
  std::string png;
  const int64_t bytes = scratch.Size();
  // A size of zero or less counts as unreadable, the same as a failed read.
  if (bytes <= 0 || !scratch.ReadAt(0, static_cast<size_t>(bytes), &png)) {
    *error = "the picture cannot be read back";
    return false;
  }
  const std::string text = Base64(png);
  *at = side.Size();
  if (*at < 0 || !side.Append(text, error)) {
    // A failed append has already filled *error; only a size that cannot be read needs its own
    // text.
    if (*at < 0) *error = "the scratch file of the sheet cannot be read";
    return false;
  }
  *size = static_cast<int64_t>(text.size());
  return true;
}

std::string Base64(std::string_view bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Every started group of three bytes becomes four characters, for example 5 bytes give (5 + 2) /
  // 3 * 4 = 8.
  text.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t group = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) text.push_back(kDigits[(group >> shift) & 63]);
  }
  // For a tail of one or two bytes the missing bytes count as zero and the output is padded with
  // '='. For example, "Ma" gives "TWE=" and "M" gives "TQ==".
  if (i < bytes.size()) {
    uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    text.push_back(kDigits[group >> 18]);
    text.push_back(kDigits[(group >> 12) & 63]);
    text.push_back(i + 1 < bytes.size() ? kDigits[(group >> 6) & 63] : '=');
    text.push_back('=');
  }
  return text;
}

}  // namespace mk::previews
