// Password protection of the binary office formats (97-2003), told from a
// file's structure before the office sees it: the office reads some of these
// files without asking for a password and then names no cause. Portable: the
// compound file (OLE2) is read through a callback or std::ifstream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace mk::platform {

/// Reads size bytes at offset of a file into out; false when the file has
/// fewer there, or the read fails.
using ReadAt = std::function<bool(std::uint64_t offset, std::size_t size, unsigned char* out)>;

/// True when the file of file_size bytes that read reaches is a compound file
/// whose root storage holds a document protected by a password:
/// - an "EncryptedSummary" stream (a presentation);
/// - a "WordDocument" stream whose file information block sets fEncrypted;
/// - a "Workbook" or "Book" stream with a FILEPASS record among the records
///   that open it;
/// - a "\tDRMContent" stream: the document is rights-managed, its content
///   encrypted for its licensed readers, and what the office reads of it is
///   a placeholder that says so.
/// The content alone decides, never a name. False for any other file, also
/// for one with an encrypted package of the XML formats (their password
/// requests reach the office's interaction handler), and for a compound file
/// too damaged to tell: no size, chain or sector number of the file is
/// trusted, every read lies within file_size, and a loop ends the reading.
bool HasLegacyEncryption(const ReadAt& read, std::uint64_t file_size);

/// The same for bytes held in memory.
bool HasLegacyEncryptionInBytes(std::string_view bytes);

/// The same for the file at path (a regular file: the reading blocks on a
/// pipe); false when it cannot be read.
bool HasLegacyEncryption(const std::string& path);

}  // namespace mk::platform
