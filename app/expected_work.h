// What a document is expected to cost an engine, in seconds, from its type and
// its size, learnt as a batch goes: the batch begins the heaviest documents
// first, so that no engine is left alone with a heavy one at the end.
#pragma once

#include <cstdint>
#include <string>

#include "formats/document_types.h"

namespace mk {

/// The families of document types are its own: ExpectedWork::kZippedText.
class ExpectedWork : public DocumentFamilies {
 public:
  /// The expected seconds of a document whose name has extension, of bytes
  /// (-1 when unknown).
  double Seconds(const std::string& extension, int64_t bytes) const;
  /// A document of extension and bytes took seconds: the estimates of its
  /// kind follow what the run finds.
  void Learn(const std::string& extension, int64_t bytes, double seconds);

  /// The family of extension's type; kText for an extension of no type.
  static Family FamilyOf(const std::string& extension);

 private:
  /// The seconds found and the seconds the table expected, per family.
  double found_[kFamilies] = {};
  double expected_[kFamilies] = {};
};

}  // namespace mk
