// The types of document that a run converts: for each extension, the family
// whose cost it shares, and whether the office reads any bytes of it as text.
// The one list that the source collection, the scheduler and the bridge read.
#pragma once

#include <string>

namespace mk {

/// The kinds of document whose costs differ: the zipped XML formats apart
/// from the binary and plain ones of the same kind. A holder, so that a
/// class that estimates by family may name them as its own.
struct DocumentFamilies {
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
};

struct DocumentType {
  const char* extension;  ///< with its dot, lower case
  DocumentFamilies::Family family;
  /// The office reads whatever bytes a file of this type holds as text: an
  /// empty file is an empty document, and a load read as plain text is no
  /// sign of damage.
  bool read_as_text;
};

/// The type of extension (dot included), lower-cased by the ASCII rule, by
/// exact match; null when it is none of the 84 supported types.
const DocumentType* FindDocumentType(const std::string& extension);

}  // namespace mk
