// A picture of a written PDF's first page, rendered in this process from the
// PDF itself, so that it shows what the PDF shows (its page range and
// protection included). Linux renders with poppler; the Windows build has no
// renderer.
#pragma once

#include <functional>
#include <string>

namespace mk::platform {

/// Whether this build can render PDFs at all.
bool CanRenderPdfs();

/// What a rendering made: the picture's size in pixels.
struct PreviewSize {
  int width = 0;
  int height = 0;
};

/// Renders the first page of the PDF at pdf as a PNG file at png, longer_side
/// pixels on its longer side, on white. An encrypted PDF is opened with the
/// password that open_password gives (asked only then). False, with the reason
/// in English in *error ("the PDF has no page"), when no picture was written.
/// Never throws; writes nothing to standard output or error.
bool RenderFirstPage(const std::string& pdf, const std::function<std::string()>& open_password,
                     int longer_side, const std::string& png, PreviewSize* size,
                     std::string* error);

}  // namespace mk::platform
