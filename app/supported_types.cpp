#include <cstddef>
#include <string>

#include "app/supported_types.h"
#include "formats/path_parts.h"

namespace mk {
namespace {

constexpr const char* kSupportedTypes[] = {
    ".doc",  ".dot",  ".xls",  ".xlt",  ".ppt",  ".pps",  ".pot",  ".odt",  ".ott",  ".ods",
    ".ots",  ".odp",  ".otp",  ".sxw",  ".stw",  ".sxc",  ".stc",  ".swi",  ".sti",  ".sdw",
    ".vor",  ".sdc",  ".sdd",  ".rtf",  ".txt",  ".csv",  ".html", ".htm",  ".xml",  ".dif",
    ".dxf",  ".eps",  ".tif",  ".odg",  ".otg",  ".sxd",  ".std",  ".jpg",  ".jpeg", ".png",
    ".gif",  ".bmp",  ".odf",  ".sxm",  ".mml",  ".smf",  ".docx", ".docm", ".dotx", ".dotm",
    ".xlsx", ".xlsb", ".xlsm", ".xltm", ".xltx", ".pptx", ".pptm", ".potm", ".odm",  ".sxg",
    ".sgl",  ".slk",  ".wpd",  ".oth",  ".wb2",  ".sda",  ".emf",  ".met",  ".pct",  ".sgf",
    ".sgv",  ".svm",  ".wmf",  ".pbm",  ".pcx",  ".pgm",  ".ppm",  ".psd",  ".ras",  ".tga",
    ".tiff", ".xbm",  ".xpm",  ".pcd",
};
static_assert(sizeof(kSupportedTypes) / sizeof(kSupportedTypes[0]) == 84);

}  // namespace

bool IsSupportedFileType(const std::string& extension) {
  const std::string lower = AsciiLowerCase(extension);
  for (const char* type : kSupportedTypes) {
    if (lower == type) return true;
  }
  return false;
}

}  // namespace mk
