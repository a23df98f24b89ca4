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
  static std::unique_ptr<RecordFile> Create(const std::string& path, std::string* error);

  /// Appends line (its line end included) to the file's end in one write.
  /// False when the line did not reach the file whole: then none of it is
  /// left there. After a part of a line could not be taken back, every later
  /// call fails too, so that no line ever continues a broken one. Takes no
  /// lock: any thread may call it, also while another is held.
  virtual bool Append(const std::string& line) = 0;
};

/// text, in the system's encoding for names and messages (the ANSI code page
/// on Windows), as UTF-8. On POSIX the bytes stay as they are: names there
/// are bytes, and whether they are UTF-8 is for the caller to see.
std::string SystemTextToUtf8(const std::string& text);

}  // namespace mk::platform
