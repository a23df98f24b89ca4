// How many office engines convert the documents of a batch side by side: as
// the settings ask, else as the machine bears.
#pragma once

#include <cstdint>
#include <string>

namespace mk {

/// About what an engine holds at its peak on heavy documents: the engines of
/// a run together should find it free.
constexpr int64_t kMemoryPerEngine = int64_t{1} << 30;

/// As many engines as cores and memory bear: one a core, as far as
/// memory_bytes reaches at kMemoryPerEngine an engine (no bound when it is
/// negative, unknown); at least 1.
int AutomaticEngines(int cores, int64_t memory_bytes);

/// The engines for a batch of documents, for setting, the text of Engines in
/// the settings file: as many as it asks for, else as many as the machine
/// bears (its usable cores and available memory, platform/machine.h); never
/// more than the documents, the automation server's most or
/// settings::kMostEngines, and at least 1. A text that is neither a count
/// nor automatic is said on standard error, and the machine decides.
int EnginesForBatch(const std::string& setting, int32_t documents);

}  // namespace mk
