// A file that has no name while it is written, so that a run ended at any
// moment (a kill included) leaves nothing of it, and that takes its name only
// once whole: the previews and the sheet of a run are written this way, as
// scratch files are kept.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace mk::platform {

class UnnamedFile {
 public:
  virtual ~UnnamedFile() = default;

  /// A new empty file in folder, without a name where the file system can
  /// make one (else under a hidden name of this process beside hint, removed
  /// with the object unless placed). hint is the name the file is meant to
  /// take, or any name. Null, with the system's text in *error, when none can
  /// be made.
  static std::unique_ptr<UnnamedFile> Create(const std::string& folder, const std::string& hint,
                                             std::string* error);

  /// A path by which a library may open the file for writing from its start
  /// ("wb"), for as long as the object lives.
  virtual const std::string& path() const = 0;

  /// Appends bytes at the file's end; false with the system's text in *error.
  virtual bool Append(const std::string& bytes, std::string* error) = 0;
  /// The file's size; -1 when it cannot be told.
  virtual int64_t Size() = 0;
  /// Reads size bytes at offset into *bytes; false when not all were there.
  virtual bool ReadAt(int64_t offset, size_t size, std::string* bytes) = 0;
  /// Appends to out the size bytes at offset of this file; false with the
  /// system's text in *error. For copying a part of one file into another
  /// without holding it.
  virtual bool CopyTo(UnnamedFile& out, int64_t offset, int64_t size, std::string* error) = 0;

  /// Gives the file target's name, replacing whatever stands there (a
  /// rename: a link there is replaced, not followed), so that target is
  /// never a partial file. The object is spent afterwards. False, with the
  /// system's text in *error, when target could not be given the file.
  virtual bool Place(const std::string& target, std::string* error) = 0;
};

}  // namespace mk::platform
