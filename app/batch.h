// A batch: every document that the run's source pattern selects, converted
// on one or more office engines and told in source order.
#pragma once

#include "app/run_state.h"

namespace mk {

/// Converts the documents of run.FileList with up to engines office engines
/// and tells them in source order with exactly the lines, PDF names, record
/// and time-out of a batch of one engine. Never returns on a time-out or an
/// interrupt; rethrows an error that ends the run after every engine has
/// stopped.
void ConvertBatch(RunState& run, int engines);

}  // namespace mk
