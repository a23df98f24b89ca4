// The automation objects of the UNO bridge: the service manager object, the
// objects of the engine (wrapped by its Invocation service), struct objects
// and value objects. Private to the bridge's files.
#pragma once

#include "platform/automation.h"

namespace mk::automation::uno {

/// The service manager object over the engine that runs, or over a new one.
/// kServerExecFailure when no engine can be started.
HResult CreateServiceManagerObject(ObjectRef* object);

}  // namespace mk::automation::uno
