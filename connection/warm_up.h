// The office calls that warm an engine before its first document: the
// engine service runs them on each of its engines.
#pragma once

#include "platform/automation.h"

namespace mk {

/// Creates the service manager through factory and loads a new hidden
/// document of each family once (closed at once), so that the engine has
/// loaded each family's module; then ends the desktop's use as a document
/// does. A failed call ends it quietly: the first document finds out what
/// is wrong with the engine.
void WarmUpEngine(automation::ObjectFactory& factory);

}  // namespace mk
