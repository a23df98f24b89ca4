// The first page through poppler's C++ interface. Poppler reports what it
// finds wrong in a PDF on standard error unless told otherwise: its messages
// are dropped here, as the console belongs to the run.
#include "formats/pdf_preview.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace mk::platform {
namespace {

void DropMessage(const std::string&, void*) {}

void SilencePoppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function(&DropMessage, nullptr); });
}

/// The password as given, then as Latin-1 when it is UTF-8 that Latin-1 can
/// hold: the older encryption takes the password in a single-byte encoding.
std::vector<std::string> PasswordCandidates(const std::string& password) {
  std::vector<std::string> candidates = {password};
  std::string latin1;
  for (size_t i = 0; i < password.size(); ++i) {
    const auto byte = static_cast<unsigned char>(password[i]);
    if (byte < 0x80) {
      latin1.push_back(password[i]);
    } else if ((byte == 0xC2 || byte == 0xC3) && i + 1 < password.size()) {
      const auto next = static_cast<unsigned char>(password[++i]);
      latin1.push_back(static_cast<char>(((byte & 0x03) << 6) | (next & 0x3F)));
    } else {
      return candidates;
    }
  }
  if (latin1 != password) candidates.push_back(latin1);
  return candidates;
}

/// Unlocks doc with the password of the settings; false when none opens it.
bool Unlock(poppler::document& doc, const std::function<std::string()>& open_password) {
  if (!doc.is_locked()) return true;
  const std::string password = open_password ? open_password() : std::string();
  for (const std::string& candidate : PasswordCandidates(password)) {
    doc.unlock(candidate, candidate);
    if (!doc.is_locked()) return true;
  }
  return false;
}

/// The page's size in points as it is shown: a page turned by a quarter
/// shows its box on its side.
void ShownSize(const poppler::page& page, double* width, double* height) {
  const poppler::rectf box = page.page_rect(poppler::crop_box);
  *width = box.width();
  *height = box.height();
  const auto turn = page.orientation();
  if (turn == poppler::page::landscape || turn == poppler::page::seascape) std::swap(*width, *height);
}

bool Fail(std::string* error, const char* reason) {
  if (error) *error = reason;
  return false;
}

}  // namespace

bool CanRenderPdfs() { return true; }

bool RenderFirstPage(const std::string& pdf, const std::function<std::string()>& open_password,
                     int longer_side, const std::string& png, PreviewSize* size,
                     std::string* error) {
  SilencePoppler();
  try {
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(pdf));
    if (!doc) return Fail(error, "the PDF cannot be read");
    if (!Unlock(*doc, open_password)) {
      return Fail(error, "the PDF is protected and the settings' open password does not open it");
    }
    if (doc->pages() < 1) return Fail(error, "the PDF has no page");
    std::unique_ptr<poppler::page> page(doc->create_page(0));
    if (!page) return Fail(error, "its first page cannot be read");
    double width = 0, height = 0;
    ShownSize(*page, &width, &height);
    if (!(width > 0 && height > 0)) return Fail(error, "its first page has no size");
    const double scale = longer_side / std::max(width, height);
    const int pixels_wide = std::max(1, static_cast<int>(std::lround(width * scale)));
    const int pixels_high = std::max(1, static_cast<int>(std::lround(height * scale)));
    poppler::page_renderer renderer;
    renderer.set_render_hints(poppler::page_renderer::antialiasing |
                              poppler::page_renderer::text_antialiasing);
    renderer.set_image_format(poppler::image::format_rgb24);
    renderer.set_paper_color(0xFFFFFFFF);
    const poppler::image image =
        renderer.render_page(page.get(), 72.0 * scale, 72.0 * scale, 0, 0, pixels_wide, pixels_high);
    if (!image.is_valid()) return Fail(error, "its first page cannot be rendered");
    if (!image.save(png, "png")) return Fail(error, "the picture cannot be written");
    if (size) *size = {image.width(), image.height()};
    return true;
  } catch (...) {
    return Fail(error, "its first page cannot be rendered");
  }
}

}  // namespace mk::platform
