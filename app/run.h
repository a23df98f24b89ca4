// The run of the tool: its state, the run flow, and the conversion of one
// document.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/zed2eroFuncConsole.h"
#include "connection/openoffice_api.h"
#include "platform/automation.h"
#include "settings/settings_file.h"
#include "supervision/watchdog.h"

namespace mk {

/// The state of one run, named as the tool names it. Members are destroyed in
/// reverse order, so a running watchdog goes before the reader it reads, and
/// the office's objects before the connection.
struct RunState {
  std::string SourceFile;
  /// An existing destination folder ends with the path separator.
  std::string DestinationPath;
  std::string RecursiveParam;  ///< lower-cased
  std::string OverwriteParam;  ///< lower-cased
  std::string IniFileName;
  std::string PdfFileName;
  SharedSettingsReader IniFile;
  std::unique_ptr<TOOoWriter> Connection;
  /// The filter data of the run, shared by every document of a batch: a
  /// document whose options are not built reuses the previous ones. Goes
  /// before the connection: it may hold the office's objects.
  automation::Variant FilterData;
  mk::FileList FileList;
  int32_t FileIndex = 0;
  std::unique_ptr<mk::WatchdogThread> WatchdogThread;
};

enum class ConversionMode { kSingleFile, kBatch };

/// Converts the document at path through run.Connection and reports the
/// outcome on standard output. Every error of the conversion is caught and
/// reported; only a failure to write to standard output escapes. A load that
/// yields no document, or a store that leaves no new PDF at
/// run.PdfFileName, is reported as failed.
void ConvertDocument(RunState& run, const std::string& path, ConversionMode mode);

/// The whole run for the command line argv; returns the exit code: 0 on
/// every ordinary end, 1 when an error escaped the run (reported on standard
/// error after standard output was flushed).
int Run(int argc, char** argv);

}  // namespace mk
