/*
 * Reads the run's settings anew on each call through the shared settings reader, and falls back to
 * a key's default when no reader is held. The switch, time-out and engine-choice helpers all build
 * on ReadRunSetting. EndConnection clears the filter data and the connection even when closing
 * fails, then passes the error on.
 */
#include "app/run_state.h"

#include <exception>

#include "platform/engines.h"
#include "platform/services.h"

namespace mk {

std::string ReadRunSetting(const RunState& run, const settings::Key& key) {
  // The local shared_ptr keeps the reader alive for the whole Read, even if the run drops its own
  // reader meanwhile.
  std::shared_ptr<const SettingsReader> reader = run.IniFile.Get();
  return reader ? reader->Read(key) : key.default_value;
}

bool ReadRunSwitch(const RunState& run, const settings::Key& key) {
  return TextToBool(ReadRunSetting(run, key));
}

bool TimeoutActivated(const RunState& run) { return ReadRunSwitch(run, settings::kActivateTimeout); }

// A text that is no integer keeps the default rather than disabling the
// time-out or ending the run over a typo.
uint32_t WatchdogTimeoutMs(const RunState& run) {
  try {
    return static_cast<uint32_t>(TextToInt(ReadRunSetting(run, settings::kTimeout)));
  } catch (...) {
    // The key's own default is parsed the same way, so a typo gives the default count of
    // milliseconds.
    return static_cast<uint32_t>(TextToInt(settings::kTimeout.default_value));
  }
}

void EndConnection(RunState& run) {
  std::exception_ptr error;
  try {
    run.Connection->CloseDocument();
    run.Connection->Disconnect();
  } catch (...) {
    // The error is held here, not thrown. A failing CloseDocument skips Disconnect, but the
    // clearing below still runs.
    error = std::current_exception();
  }
  run.FilterData.Clear();
  run.Connection.reset();
  if (error) std::rethrow_exception(error);
}

void ChooseEngineUse(const RunState& run) {
  platform::engines().SetFreshEnginePerDocument(ReadRunSwitch(run, settings::kFreshEnginePerDocument));
}

}  // namespace mk
