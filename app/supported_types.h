// The types of file that a run converts.
#pragma once

#include <string>

namespace mk {

/// True when extension (dot included), lower-cased by the ASCII rule, is one
/// of the 84 supported types. Exact match: no trimming, no prefix match.
bool IsSupportedFileType(const std::string& extension);

}  // namespace mk
