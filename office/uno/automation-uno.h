// The bridge's own automation objects and engines: those of this process.
// A call converts on them when no service answers; the service lends them.
#pragma once

#include "platform/automation.h"
#include "platform/engines.h"

namespace mk::automation::uno {

/// Creates the office suite's service manager (its class id alone) on an
/// engine of this process's pool.
ObjectFactory& BridgeFactory();
/// The controls of this process's pool of engines.
Engines& BridgeEngines();

}  // namespace mk::automation::uno
