// The fonts an engine used for a document, as its office reports them: which
// fonts it put in place of those the document asks for. The office tracks
// the fonts of its whole process, so the answer is exact only while the
// engine serves one document at a time. Private to the bridge's files.
#pragma once

#include <vector>

#include "formats/font_substitution.h"

namespace mk::automation::uno {

class Engine;

/// Asks engine's office to track the fonts it uses from now on, forgetting
/// what it tracked before; on the engine's main thread. Call before the
/// load: the office lays a document out while loading it. Does nothing when
/// the office cannot track (before 7.3) or the engine is gone; never throws.
void StartFontTracking(Engine& engine);

/// Ends the tracking that StartFontTracking began and gives the fonts
/// substituted since, each once (font_substitution.h); on the engine's main
/// thread. Call after the store. Empty when the office cannot tell or the
/// engine is gone; never throws.
std::vector<FontSubstitution> FinishFontTracking(Engine& engine);

}  // namespace mk::automation::uno
