// The command line: mk's own options, then up to four positional arguments
// (source, destination, the recursive and the overwrite flag), and the
// requests for help and for the version, which a run answers instead of
// converting.
#pragma once

#include <string>

#include "app/progress.h"
#include "app/run_record.h"
#include "app/run_view.h"

namespace mk {

/// What the command line asks for.
enum class Request {
  kConvert,
  kHelp,      ///< "/?", "-h": the help text
  kLongHelp,  ///< "--help": the help text and mk's own options
  kVersion,   ///< "--version"
  kServe,     ///< "--serve": the engine service of this user, until ended
};

/// The command line as read; a missing positional argument reads as the
/// empty text.
struct CommandLine {
  run_record::Options record;
  /// --previews and --sheet; its overwrite flag is the run's.
  run_view::Options view;
  ProgressMode progress = ProgressMode::kAuto;
  std::string source;
  /// The second argument as given; it names no destination when it is empty
  /// or a flag word (NamesDestination).
  std::string destination;
  /// The flags, lower-cased by the ASCII rule. They follow the destination,
  /// or stand one place earlier when the second argument names none.
  std::string recursive;
  std::string overwrite;
  /// Told by the source argument as given.
  Request request = Request::kConvert;
};

/// Reads argv: mk's own options come before the positional arguments, and
/// the first argument that is none of them begins those. False, with the
/// reason, for an option that lacks its value.
bool ReadCommandLine(int argc, char** argv, CommandLine* line, std::string* error);

/// True for the flag words "true" and "false".
bool IsFlagWord(const std::string& text);

/// A second argument that is empty or a flag word names no destination.
bool NamesDestination(const std::string& second);

/// Prints the answer to a request for help or for the version.
void AnswerRequest(Request request);

}  // namespace mk
