// Parts of a path and the ASCII letter-case rule: portable text rules shared
// by the front end, the connection and the process termination.
#pragma once

#include <string>

namespace mk {

// Path parts, cut with the platform's delimiters (formats/paths.h). The
// folder part runs up to and including the last path delimiter; the
// file-name part is the rest; the extension is the file-name part from its
// last "." on (dot included, empty without one); the stem is the file-name
// part without its extension.
std::string FolderPart(const std::string& path);
std::string FileNamePart(const std::string& path);
std::string ExtensionOf(const std::string& path);
std::string StemOf(const std::string& path);

/// Only the bytes "A" to "Z" become "a" to "z"; every other byte stays.
std::string AsciiLowerCase(const std::string& text);
/// Only the bytes "a" to "z" become "A" to "Z"; every other byte stays.
std::string AsciiUpperCase(const std::string& text);

}  // namespace mk
