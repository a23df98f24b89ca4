// The rules of file URLs as the office suite's automation server expects
// them: a name must always reach the office as the same file, never be read
// as another. platform/file_url.h makes a path of this machine whole first.
#pragma once

#include <string>

namespace mk::platform {

/// The Windows rule: "%" becomes "%25" and "#" becomes "%23", every "\"
/// becomes "/", and "file:///" goes in front. Nothing else is encoded, so
/// D:\Docs\Report #1.doc gives file:///D:/Docs/Report %231.doc.
std::string Win32FileUrl(const std::string& path);

/// The POSIX rule for an absolute path: "file://" and the path with every
/// byte outside A-Z a-z 0-9 - . _ ~ / percent-encoded (upper-case hex).
std::string PosixFileUrl(const std::string& absolute_path);

/// The path that a local file URL names, byte for byte: "file://" and an
/// absolute path whose "%" with two hexadecimal digits (of either case) each
/// stand for one byte; a "%" without them stands for itself. Empty for any
/// other URL. Gives back the path of every URL that PosixFileUrl made.
std::string PathOfFileUrl(const std::string& url);

}  // namespace mk::platform
