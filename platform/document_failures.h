// The piece of the no-space texts that the engine's files put in their own
// lines; every cause, its code and its texts are in formats/causes.h.
#pragma once

#include "formats/causes.h"

namespace mk::platform {

inline constexpr const char* kCannotWriteFilesIn = MK_CANNOT_WRITE_FILES_IN;

}  // namespace mk::platform
