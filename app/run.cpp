#include "app/run.h"

#include <exception>
#include <limits>
#include <string>
#include <vector>

#include "app/batch.h"
#include "app/command_line.h"
#include "app/conversion.h"
#include "app/engine_count.h"
#include "app/messages.h"
#include "app/run_record.h"
#include "app/run_state.h"
#include "app/run_view.h"
#include "connection/warm_up.h"
#include "formats/idle_seconds.h"
#include "formats/path_parts.h"
#include "formats/paths.h"
#include "office/engine_service.h"
#include "platform/automation.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "platform/services.h"
#include "platform/settings_store.h"
#include "supervision/console_interrupt.h"

namespace mk {
namespace {

void PrintFlag(const char* label, const std::string& flag) {
  if (IsFlagWord(flag)) platform::console().WriteLine(std::string(label) + flag);
}

/// Writes message and the help hint: the run ends there.
void PrintStop(const char* message) {
  platform::console().WriteLine(message);
  platform::console().WriteLine(messages::kHelpHint);
}

/// Ends destination with a path separator when it is an existing folder;
/// false, after saying so, when it is not.
bool AcceptDestinationFolder(std::string& destination) {
  if (platform::files().GetPathKind(destination) != platform::PathKind::kFolder) {
    PrintStop(messages::kDestinationMissing);
    return false;
  }
  if (destination.back() != platform::kPathSeparator) destination += platform::kPathSeparator;
  return true;
}

/// The summary of the arguments.
void PrintSummary(const RunState& run) {
  platform::Console& out = platform::console();
  if (NamesDestination(run.DestinationPath)) {
    out.WriteLine(messages::kDestinationIs + out.ShownName(run.DestinationPath));
  }
  PrintFlag(messages::kRecursiveIs, run.RecursiveParam);
  PrintFlag(messages::kOverwriteIs, run.OverwriteParam);
  out.WriteLine("");
}

void ConvertMatches(RunState& run) {
  run.FileList.clear();
  FindFiles(run.FileList, FolderPart(run.SourceFile), FileNamePart(run.SourceFile),
            run.RecursiveParam == "true", /*include_folders=*/false, /*skip_folder_mask=*/true);
  const int32_t count = static_cast<int32_t>(run.FileList.size());
  if (count == 0) run_record::NoteNothingMatched();
  ConvertBatch(run,
               count > 1 ? EnginesForBatch(ReadRunSetting(run, settings::kEngines), count) : 1);
}

/// False when the run stopped on the tool's own stop for a single source
/// that is missing.
bool ConvertSources(RunState& run) {
  if (run.SourceFile.find("*.") == std::string::npos) {
    return ConvertDocument(run, run.SourceFile, ConversionMode::kSingleFile).kind !=
           DocumentOutcome::Kind::kMissing;
  }
  ConvertMatches(run);
  return true;
}

/// The watchdog is left alone: a watchdog of the last document ends with
/// the process.
void CleanUp(RunState& run) {
  run.IniFile.Release();
  EndConnection(run);
}

/// How the run flow ended.
enum class FlowEnd { kAnswered, kStopped, kConverted };

FlowEnd RunFlow(RunState& run, const CommandLine& line) {
  if (line.request != Request::kConvert) {
    AnswerRequest(line.request);
    return FlowEnd::kAnswered;
  }
  run.SourceFile = line.source;
  run.DestinationPath = line.destination;
  run.RecursiveParam = line.recursive;
  run.OverwriteParam = line.overwrite;
  for (int i = 0; i < messages::kHeaderLineCount; ++i) {
    platform::console().WriteLine(messages::kHelpLines[i]);
  }
  platform::console().WriteLine("");
  if (NamesDestination(run.DestinationPath) && !AcceptDestinationFolder(run.DestinationPath)) {
    return FlowEnd::kStopped;
  }
  PrintSummary(run);

  run.IniFileName = SettingsFilePath();
  if (platform::settings_store().Unreadable(run.IniFileName)) {
    platform::console().WriteLine(
        messages::SettingsFileUnreadable(platform::console().ShownName(run.IniFileName)));
    return FlowEnd::kStopped;
  }
  if (!SettingsFileExists(run.IniFileName)) {
    PrintStop(messages::kNoSettingsFile);
    return FlowEnd::kStopped;
  }
  run.IniFile.Create(run.IniFileName);
  WarnOfPasswordsOthersMayRead(run.IniFileName);
  if (const int idle = IdleSeconds(ReadRunSetting(run, settings::kServiceIdleSeconds))) {
    office::StartEngineService(idle);
  }
  run.Connection = std::make_unique<TOOoWriter>();
  bool converted = false;
  try {
    converted = ConvertSources(run);
  } catch (...) {
    // The error that ended the run is the one reported; one raised by the
    // clean-up after it only ends the clean-up.
    try {
      CleanUp(run);
    } catch (...) {
    }
    throw;
  }
  CleanUp(run);
  return converted ? FlowEnd::kConverted : FlowEnd::kStopped;
}

int ReportEscapedError(const std::string& class_name, const std::string& message) {
  platform::console().FlushQuietly();
  platform::console().WriteError(messages::RunAborted(class_name, message));
  return 1;
}

/// mk --serve: as many engines as the settings file asks for a batch.
int Serve() {
  RunState run;
  run.IniFileName = SettingsFilePath();
  std::string setting;
  if (!platform::settings_store().Unreadable(run.IniFileName) &&
      SettingsFileExists(run.IniFileName)) {
    run.IniFile.Create(run.IniFileName);
    setting = ReadRunSetting(run, settings::kEngines);
    run.IniFile.Release();
  }
  return office::ServeEngines(EnginesForBatch(setting, std::numeric_limits<int32_t>::max()),
                             WarmUpEngine);
}

}  // namespace

int Run(int argc, char** argv) {
  InstallConsoleCtrlHandler();
  // The locale is set up once, here, before any other thread may want it.
  platform::locale();
  CommandLine line;
  std::string error_text;
  if (!ReadCommandLine(argc, argv, &line, &error_text) ||
      !run_record::Begin(line.record, &error_text) ||
      (line.request == Request::kConvert && !run_view::Begin(line.view, &error_text))) {
    platform::console().WriteError("mk: " + error_text + "\r\n");
    return 1;
  }
  if (line.request == Request::kServe) return Serve();
  RunState run;
  run.ProgressOption = line.progress;
  FlowEnd end = FlowEnd::kStopped;
  int code = 0;
  try {
    end = RunFlow(run, line);
  } catch (const Error& error) {
    code = ReportEscapedError(error.ClassName(), error.Message());
  } catch (const std::exception& error) {
    code = ReportEscapedError("Exception", error.what());
  }
  if (end == FlowEnd::kAnswered) return code;
  // The lines that wait for their previews are written, or break the record.
  run_view::Drain();
  // A record that lost a line ends the run as one that could not be made.
  if (run_record::Broken(&error_text)) {
    platform::console().FlushQuietly();
    platform::console().WriteError("mk: " + error_text + "\r\n");
    code = 1;
  }
  return run_record::Finish(code, end == FlowEnd::kStopped);
}

}  // namespace mk
