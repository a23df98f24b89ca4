// The Windows build links no PDF renderer.
#include "formats/pdf_preview.h"

namespace mk::platform {

bool CanRenderPdfs() { return false; }

bool RenderFirstPage(const std::string&, const std::function<std::string()>&, int,
                     const std::string&, PreviewSize*, std::string* error) {
  if (error) *error = "this build has no PDF renderer";
  return false;
}

}  // namespace mk::platform
