// The Windows build writes no previews and no sheet, whose files are the only
// ones made this way.
#include "platform/unnamed_file.h"

namespace mk::platform {

std::unique_ptr<UnnamedFile> UnnamedFile::Create(const std::string&, const std::string&,
                                                 std::string* error) {
  if (error) *error = "not available on Windows";
  return nullptr;
}

}  // namespace mk::platform
