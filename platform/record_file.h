// What the record of a run needs of the platform: a file that grows by whole
// lines, so that a run killed at any moment leaves only whole lines in it,
// and the system's texts in UTF-8.
#pragma once

#include <memory>
#include <string>

namespace mk::platform {

class RecordFile {
 public:
  virtual ~RecordFile() = default;

  /// Creates the file at path, or empties the one there. Null when it cannot
  /// be created, with the reason in English in *error ("it is a folder").
  /// A link in the last component is not followed; an entry there must be a
  /// plain file (no FIFO, device, or file with other names), and in a folder
  /// that many users may write (sticky) a file of the writer or of the
  /// folder's owner. Never blocks.
  static std::unique_ptr<RecordFile> Create(const std::string& path, std::string* error);

  /// Appends line (its line end included) to the file's end. False when the
  /// line did not reach the file whole, with the reason in English in *error
  /// ("the disk is full"): then none of it is left there where it can be
  /// taken back, and every later call fails too, so that no line ever
  /// follows a missing or broken one. Takes no lock: any thread may call
  /// it, also while another is held.
  virtual bool Append(const std::string& line, std::string* error) = 0;
};

/// Whether the file at path may be replaced whole (a file written beside it
/// renamed over it) by the rules of RecordFile::Create: true when nothing is
/// there or a plain file that Create would write; else false with the reason
/// in English in *error. The folder must exist and be searchable. Never blocks.
bool MayReplaceWhole(const std::string& path, std::string* error);

/// text, in the system's encoding for names and messages (the ANSI code page
/// on Windows), as UTF-8. On POSIX the bytes stay as they are: names there
/// are bytes, and whether they are UTF-8 is for the caller to see.
std::string SystemTextToUtf8(const std::string& text);

}  // namespace mk::platform
