// The URL by which the office finds a file of this machine. Making a relative
// path whole asks the system for the current folder, so this half of the file
// URLs lives here; the rules that write the URL are those of
// formats/file_url.h.
#pragma once

#include <string>

namespace mk::platform {

/// The URL of the file at path by this platform's rule (Win32FileUrl or
/// PosixFileUrl); a relative path is taken against the current folder.
std::string FileUrl(const std::string& path);

}  // namespace mk::platform
