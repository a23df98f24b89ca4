#include "app/run.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <string>
#include <vector>

#include "app/batch.h"
#include "app/conversion.h"
#include "app/engine_count.h"
#include "app/messages.h"
#include "app/run_record.h"
#include "app/run_state.h"
#include "formats/paths.h"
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

/// The four positional arguments; a missing one reads as the empty text.
struct Arguments {
  std::string at[5];  // at[1] to at[4]; at[0] unused
};

constexpr const char kReportOption[] = "--report";
constexpr const char kExitStatusOption[] = "--exit-status";
constexpr const char kProgressOption[] = "--progress";
constexpr const char kNoProgressOption[] = "--no-progress";

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

/// This tool's own options, which come before the positional arguments: the
/// index of the first positional one. False, with the reason, for a bad one.
bool ReadOptions(int argc, char** argv, run_record::Options* options, ProgressMode* progress,
                 int* first, std::string* error) {
  int i = 1;
  for (; i < argc && argv[i] != nullptr; ++i) {
    const std::string arg = argv[i];
    if (arg == kExitStatusOption) {
      options->exit_status = true;
    } else if (arg == kProgressOption) {
      *progress = ProgressMode::kPlain;
    } else if (arg == kNoProgressOption) {
      *progress = ProgressMode::kOff;
    } else if (StartsWith(arg, "--report=")) {
      options->report_path = arg.substr(sizeof kReportOption);
      if (options->report_path.empty()) {
        *error = messages::OptionNeedsValue(kReportOption);
        return false;
      }
    } else if (arg == kReportOption) {
      *error = messages::OptionNeedsValue(kReportOption);
      return false;
    } else {
      break;
    }
  }
  *first = i;
  return true;
}

Arguments ReadArguments(int argc, char** argv, int first) {
  Arguments args;
  for (int i = first, at = 1; i < argc && at <= 4; ++i, ++at) {
    if (argv[i] != nullptr) args.at[at] = argv[i];
  }
  return args;
}

bool IsFlagWord(const std::string& text) { return text == "true" || text == "false"; }

bool IsHelpRequest(const std::string& text) {
  if (text == messages::kHelpRequest) return true;
  for (const char* alias : messages::kHelpRequestAliases) {
    if (text == alias) return true;
  }
  return false;
}

void PrintLines(const char* const* lines, int count) {
  for (int i = 0; i < count; ++i) platform::console().WriteLine(lines[i]);
}

void PrintFlag(const char* label, const std::string& flag) {
  if (IsFlagWord(flag)) platform::console().WriteLine(std::string(label) + flag);
}

/// Writes message and the help hint: the run ends there.
void PrintStop(const char* message) {
  platform::console().WriteLine(message);
  platform::console().WriteLine(messages::kHelpHint);
}

/// A second argument that is empty or a flag word names no destination: the
/// flags then stand one place earlier.
bool NamesDestination(const std::string& second) { return !second.empty() && !IsFlagWord(second); }

void ReadFlags(RunState& run, const Arguments& args) {
  const int recursive = NamesDestination(args.at[2]) ? 3 : 2;
  run.RecursiveParam = AsciiLowerCase(args.at[recursive]);
  run.OverwriteParam = AsciiLowerCase(args.at[recursive + 1]);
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
  ConvertBatch(run, count > 1 ? EnginesForBatch(ReadRunSetting(run, settings::kEngines), count) : 1);
}

/// False when the run stopped on the Parts' own stop: a single source that
/// is missing.
bool ConvertSources(RunState& run) {
  if (run.SourceFile.find("*.") == std::string::npos) {
    return ConvertDocument(run, run.SourceFile, ConversionMode::kSingleFile).kind !=
           DocumentOutcome::Kind::kMissing;
  }
  ConvertMatches(run);
  return true;
}

/// An error in a step skips the steps after it. The watchdog is left alone: a
/// watchdog of the last document ends with the process.
void CleanUp(RunState& run) {
  run.IniFile.Release();
  run.Connection->CloseDocument();
  run.Connection->Disconnect();
  // The filter data may hold the office's objects: they go before the
  // connection ends automation use on this thread.
  run.FilterData.Clear();
  run.Connection.reset();
}

/// How the run flow ended.
enum class FlowEnd { kAnswered, kStopped, kConverted };

FlowEnd RunFlow(RunState& run, const Arguments& args) {
  run.SourceFile = args.at[1];
  run.DestinationPath = args.at[2];
  ReadFlags(run, args);
  if (IsHelpRequest(run.SourceFile)) {
    PrintLines(messages::kHelpLines, static_cast<int>(std::size(messages::kHelpLines)));
    if (run.SourceFile == messages::kLongHelpRequest) {
      PrintLines(messages::kOptionLines, static_cast<int>(std::size(messages::kOptionLines)));
    }
    return FlowEnd::kAnswered;
  }
  if (run.SourceFile == messages::kVersionRequest) {
    platform::console().WriteLine(messages::kVersionLine);
    return FlowEnd::kAnswered;
  }
  PrintLines(messages::kHelpLines, messages::kHeaderLineCount);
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

}  // namespace

int Run(int argc, char** argv) {
  InstallConsoleCtrlHandler();
  // The locale is set up once, here, before any other thread may want it.
  platform::locale();
  run_record::Options options;
  ProgressMode progress = ProgressMode::kAuto;
  int first = 1;
  std::string error_text;
  if (!ReadOptions(argc, argv, &options, &progress, &first, &error_text) ||
      !run_record::Begin(options, &error_text)) {
    platform::console().WriteError("mk: " + error_text + "\r\n");
    return 1;
  }
  RunState run;
  run.ProgressOption = progress;
  FlowEnd end = FlowEnd::kStopped;
  int code = 0;
  try {
    end = RunFlow(run, ReadArguments(argc, argv, first));
  } catch (const Error& error) {
    code = ReportEscapedError(error.ClassName(), error.Message());
  } catch (const std::exception& error) {
    code = ReportEscapedError("Exception", error.what());
  }
  if (end == FlowEnd::kAnswered) return code;
  // A record that lost a line ends the run as one that could not be made.
  if (run_record::Broken(&error_text)) {
    platform::console().FlushQuietly();
    platform::console().WriteError("mk: " + error_text + "\r\n");
    code = 1;
  }
  return run_record::Finish(code, end == FlowEnd::kStopped);
}

}  // namespace mk
