// The state of one run, and the settings it reads afresh before each
// document.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/progress.h"
#include "app/source_collection.h"
#include "connection/openoffice_api.h"
#include "platform/automation.h"
#include "settings/settings_file.h"
#include "settings/settings_keys.h"

namespace mk {

/// The state of one run, named as the tool names it: the main thread's, and
/// one of each worker of a batch. Members are destroyed in reverse order, so
/// the office's objects go before the connection.
struct RunState {
  /// The source of the command line: a document, or a pattern of them.
  std::string SourceFile;
  /// An existing destination folder ends with the path separator.
  std::string DestinationPath;
  std::string RecursiveParam;  ///< lower-cased
  std::string OverwriteParam;  ///< lower-cased
  std::string IniFileName;
  SharedSettingsReader IniFile;
  std::unique_ptr<TOOoWriter> Connection;
  /// The filter data of the run, shared by every document of a batch: a
  /// document whose options are not built reuses the previous ones. Goes
  /// before the connection: it may hold the office's objects.
  automation::Variant FilterData;
  mk::FileList FileList;
  /// --progress or --no-progress; kAuto without either.
  ProgressMode ProgressOption = ProgressMode::kAuto;
};

/// The text of key in the run's settings file, read afresh; its default
/// once the reader is gone.
std::string ReadRunSetting(const RunState& run, const settings::Key& key);
/// The same, as a boolean; throws for a text that is none.
bool ReadRunSwitch(const RunState& run, const settings::Key& key);
/// Whether a batch's next document runs under the watchdog.
bool TimeoutActivated(const RunState& run);
/// The time-out in milliseconds of a document begun now: "Timeout" read
/// afresh, its default when the reader is gone or the value is no integer.
/// A negative count is taken bit for bit as the unsigned count it is: -1
/// waits some 49 days.
uint32_t WatchdogTimeoutMs(const RunState& run);
/// Ends the run's connection: the document closed and the office
/// disconnected, then the filter data and the connection gone, the filter
/// data first, as it may hold the office's objects. An error of the closing
/// or disconnecting escapes once the rest is gone.
void EndConnection(RunState& run);
/// Tells the engines whether the calling thread's next document
/// wants an engine that has served none before.
void ChooseEngineUse(const RunState& run);

}  // namespace mk
