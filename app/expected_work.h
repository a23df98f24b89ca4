// What a document is expected to cost an engine, in seconds, from its type and
// its size, learnt as a batch goes: the batch begins the heaviest documents
// first, so that no engine is left alone with a heavy one at the end.
#pragma once

#include <cstdint>
#include <string>

namespace mk {

class ExpectedWork {
 public:
  /// The expected seconds of a document whose name has extension, of bytes
  /// (-1 when unknown).
  double Seconds(const std::string& extension, int64_t bytes) const;
  /// A document of extension and bytes took seconds: the estimates of its
  /// kind follow what the run finds.
  void Learn(const std::string& extension, int64_t bytes, double seconds);

  /// The kinds of document whose costs differ: the zipped XML formats apart
  /// from the binary and plain ones of the same kind.
  enum Family {
    kText,
    kZippedText,
    kSpreadsheet,
    kZippedSpreadsheet,
    kPresentation,
    kZippedPresentation,
    kDrawing,
    kImage,
    kFamilies
  };
  static Family FamilyOf(const std::string& extension);

 private:
  /// The seconds found and the seconds the table expected, per family.
  double found_[kFamilies] = {};
  double expected_[kFamilies] = {};
};

}  // namespace mk
