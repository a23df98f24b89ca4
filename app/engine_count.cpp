/*
 * Picks the number of office engines for a batch. It uses the count from the settings text, or
 * else one engine per usable core bounded by available memory. That number is then clamped by the
 * number of documents, the server's maximum and settings::kMostEngines. A bad setting is reported
 * only after the machine's number is chosen, so the warning can state it.
 */
#include "app/engine_count.h"

#include <algorithm>

#include "app/messages.h"
#include "platform/engines.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "platform/services.h"
#include "settings/settings_file.h"
#include "settings/settings_keys.h"

namespace mk {
namespace {

// The outer max keeps the result at least 1 even with zero documents. For example, 3 engines
// asked, 2 documents and a server maximum of 8 gives 2.
int ClampEngines(int engines, int32_t documents) {
  return std::max(1, std::min({engines, static_cast<int>(documents),
                               platform::engines().MaxEngines(), settings::kMostEngines}));
}

int MachineEngines() {
  return AutomaticEngines(platform::UsableCores(), platform::AvailableMemoryBytes());
}

}  // namespace

int AutomaticEngines(int cores, int64_t memory_bytes) {
  int engines = std::max(1, cores);
  // Negative memory means unknown, so only cores bound the count. With 64 cores and 2.5 GiB free,
  // integer division by 1 GiB gives 2.
  if (memory_bytes >= 0) {
    engines = static_cast<int>(
        std::min<int64_t>(engines, std::max<int64_t>(1, memory_bytes / kMemoryPerEngine)));
  }
  return engines;
}

int EnginesForBatch(const std::string& setting, int32_t documents) {
  const EnginesSetting asked = TextToEngines(setting);
  if (asked.kind == EnginesSetting::Kind::kCount) return ClampEngines(asked.count, documents);
  const int engines = ClampEngines(MachineEngines(), documents);
  // Only kBad warns; automatic and empty settings fall back to the machine silently.
  if (asked.kind == EnginesSetting::Kind::kBad) {
    platform::console().WriteError(messages::EnginesValueIgnored(setting, engines));
  }
  return engines;
}

}  // namespace mk
