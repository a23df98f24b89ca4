/*
 * An extension is supported exactly when the document type lookup returns an entry for it.
 */
#include "app/supported_types.h"

#include "formats/document_types.h"

namespace mk {

bool IsSupportedFileType(const std::string& extension) {
  return FindDocumentType(extension) != nullptr;
}

}  // namespace mk
