/*
 * Parses argv into a CommandLine in two stages: a loop reads mk's own leading options into the
 * record, view and progress settings, and stops at the first argument that is none of them. Up to
 * four positional arguments are then copied, and where the flags sit depends on whether the second
 * argument names a destination. The source argument sets the request, except after --serve, which
 * admits no positional arguments at all. AnswerRequest prints the version line for kVersion and
 * the help lines otherwise, adding the option lines for long help.
 */
#include "app/command_line.h"

#include <iterator>

#include "app/messages.h"
#include "formats/path_parts.h"
#include "platform/console.h"
#include "platform/services.h"

namespace mk {
namespace {

constexpr const char kReportOption[] = "--report";
constexpr const char kExitStatusOption[] = "--exit-status";
constexpr const char kProgressOption[] = "--progress";
constexpr const char kNoProgressOption[] = "--no-progress";
constexpr const char kServeOption[] = "--serve";
constexpr const char kPreviewsOption[] = "--previews";
constexpr const char kSheetOption[] = "--sheet";

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

/// Reads arg when it is option, alone or with "=" and a value, into *value.
/// False when it is not that option; true with *error set when it lacks its
/// value.
bool ReadValueOption(const std::string& arg, const char* option, const char* value_name,
                     std::string* value, std::string* error) {
  // Matches only the option alone or followed by "=", so "--previewsX" is not this option and the
  // caller goes on to its next test.
  if (arg != option && !StartsWith(arg, (std::string(option) + "=").c_str())) return false;
  // The value starts after option and "=": "--sheet=a.html" is longer than "--sheet" plus one, so
  // the value is "a.html". Both "--sheet" and "--sheet=" set the error but still return true,
  // which tells the caller the argument was this option.
  if (arg.size() > std::string(option).size() + 1) {
    *value = arg.substr(std::string(option).size() + 1);
  } else {
    *error = messages::OptionNeedsValue(option, value_name);
  }
  return true;
}

/// mk's own options: the index of the first positional argument. False,
/// with the reason, for a bad option.
bool ReadOptions(int argc, char** argv, CommandLine* line, int* first, std::string* error) {
  int i = 1;
  // A null entry ends the options just as argc does.
  for (; i < argc && argv[i] != nullptr; ++i) {
    const std::string arg = argv[i];
    if (arg == kServeOption) {
      line->request = Request::kServe;
    } else if (arg == kExitStatusOption) {
      line->record.exit_status = true;
    } else if (arg == kProgressOption) {
      line->progress = ProgressMode::kPlain;
    } else if (arg == kNoProgressOption) {
      line->progress = ProgressMode::kOff;
    } else if (StartsWith(arg, "--report=")) {
      // sizeof counts the terminating NUL, so sizeof kReportOption is 9, the length of
      // "--report=". The substr therefore starts just past the "=".
      line->record.report_path = arg.substr(sizeof kReportOption);
      if (line->record.report_path.empty()) {
        *error = messages::OptionNeedsValue(kReportOption);
        return false;
      }
    } else if (arg == kReportOption) {
      *error = messages::OptionNeedsValue(kReportOption);
      return false;
    } else if (ReadValueOption(arg, kPreviewsOption, "FOLDER", &line->view.previews_folder,
                               error) ||
               ReadValueOption(arg, kSheetOption, "FILE.html", &line->view.sheet_path, error)) {
      // A value option that has its value leaves *error untouched, so a non-empty *error here
      // means the value was missing, provided *error came in empty.
      if (!error->empty()) return false;
    } else {
      // Anything after the first positional argument is never read as an option, even if it looks
      // like one.
      break;
    }
  }
  *first = i;
  return true;
}

bool IsHelpRequest(const std::string& text) {
  if (text == messages::kHelpRequest) return true;
  for (const char* alias : messages::kHelpRequestAliases) {
    if (text == alias) return true;
  }
  return false;
}

Request RequestOf(const std::string& source) {
  if (source == messages::kLongHelpRequest) return Request::kLongHelp;
  if (IsHelpRequest(source)) return Request::kHelp;
  if (source == messages::kVersionRequest) return Request::kVersion;
  return Request::kConvert;
}

template <size_t N>
void PrintLines(const char* const (&lines)[N]) {
  for (const char* line : lines) platform::console().WriteLine(line);
}

}  // namespace

bool ReadCommandLine(int argc, char** argv, CommandLine* line, std::string* error) {
  int first = 1;
  if (!ReadOptions(argc, argv, line, &first, error)) return false;
  std::string at[5];  // at[1] to at[4]; at[0] unused
  // At most four arguments are copied and any further ones are ignored; null entries stay empty.
  for (int i = first, n = 1; i < argc && n <= 4; ++i, ++n) {
    if (argv[i] != nullptr) at[n] = argv[i];
  }
  line->source = at[1];
  line->destination = at[2];
  // For "mk a.doc true false", at[2] is a flag word, so recursive is "true" and overwrite is
  // "false". For "mk a.doc out true false", both flags shift one place later.
  const int recursive = NamesDestination(at[2]) ? 3 : 2;
  line->recursive = AsciiLowerCase(at[recursive]);
  line->overwrite = AsciiLowerCase(at[recursive + 1]);
  line->view.overwrite = line->overwrite == "true";
  if (line->request == Request::kServe) {
    // first < argc means a positional argument followed --serve.
    if (first < argc) {
      *error = std::string(kServeOption) + " takes no other arguments";
      return false;
    }
    return true;
  }
  line->request = RequestOf(line->source);
  return true;
}

bool IsFlagWord(const std::string& text) { return text == "true" || text == "false"; }

bool NamesDestination(const std::string& second) { return !second.empty() && !IsFlagWord(second); }

void AnswerRequest(Request request) {
  if (request == Request::kVersion) {
    platform::console().WriteLine(messages::kVersionLine);
    return;
  }
  // Every request except kVersion, kConvert included, gets the help lines.
  PrintLines(messages::kHelpLines);
  if (request == Request::kLongHelp) PrintLines(messages::kOptionLines);
}

}  // namespace mk
