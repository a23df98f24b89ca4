// The run of the tool: its state, the run flow, and the conversion of one
// document.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>
#include <string>

#include "app/progress.h"
#include "app/report.h"
#include "app/zed2eroFuncConsole.h"
#include "connection/openoffice_api.h"
#include "platform/automation.h"
#include "settings/settings_file.h"
#include "settings/settings_keys.h"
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
  /// --progress or --no-progress; kAuto without either.
  ProgressMode ProgressOption = ProgressMode::kAuto;
};

enum class ConversionMode { kSingleFile, kBatch };

/// What became of one document, as its lines on standard output tell it.
struct DocumentOutcome {
  enum class Kind { kMissing, kUnsupported, kFailed, kDone };
  Kind kind = Kind::kFailed;
  /// kUnsupported: the extension that is not supported.
  std::string extension;
  /// kFailed: the text of the Error line, after "Error: ".
  std::string message;
  /// kFailed: a line of English after the Error line, when the platform
  /// can tell why the office could not be reached.
  std::string why;
  /// kDone: where the PDF is. kFailed: the name it was to have, if one was
  /// chosen.
  std::string pdf;
  /// kFailed: the office wrote no PDF. A staged document's message names
  /// the PDF only once its name is chosen, at its turn.
  bool pdf_not_written = false;
  /// The PDF, if any, is in a folder of the run's own, not in its place.
  bool staged = false;
  /// The engine died during the document (the last attempt's).
  bool engine_died = false;
  /// 1, or 2 when the document was tried again after its engine died.
  int attempts = 1;
  /// The time the document's conversion took, its attempts together.
  double seconds = 0;
  /// kFailed: the cause where the step knows it; kNone leaves it to the
  /// message.
  FailureCause cause = FailureCause::kNone;
  /// kDone: the PDF's pages and bytes as read back; -1 when unknown.
  int pages = -1;
  int64_t bytes = -1;
  /// kDone: the fonts the office put in place of those the document asks
  /// for; none where the server cannot tell.
  std::optional<std::vector<FontSubstitution>> fonts;
};

/// Where a document's PDF is written.
enum class PdfRoute {
  /// In its place: it gets its name as the document converts (claimed,
  /// unless overwrite is on).
  kInPlace,
  /// In a folder of the run's own (the automation server's), under the
  /// document's stem, for TellStaged to name and place; in its place where
  /// the server has no such folder.
  kStagedWherePossible,
  /// In a folder of the run's own; a document fails without one.
  kStaged,
};

/// Converts the document at path through run.Connection without writing to
/// standard output; the error of standard output (kOutputErrorClass) is the
/// one error that escapes. A document whose engine died during it is tried
/// once more, on a fresh engine.
DocumentOutcome ConvertSource(RunState& run, const std::string& path, PdfRoute route);

/// Tells the outcome of the document at source on standard output. A
/// staged PDF gets its name now, the one a conversion in place would have
/// given it, and its place with its "...done.", as one step that an end of
/// the run never splits. Gives the outcome as told.
DocumentOutcome TellStaged(RunState& run, const std::string& source, DocumentOutcome outcome,
                           ConversionMode mode);

/// Writes the lines of source's outcome after the document's progress text.
void ReportOutcome(const std::string& source, const DocumentOutcome& outcome, ConversionMode mode);

/// Chooses the PDF's name for the source in the run's output folder (a
/// free one, claimed, unless overwrite is on), as the conversion does.
/// run.SourceFile and run.PdfFileName are set as the conversion sets them.
void ChoosePdfName(RunState& run, const std::string& source);

/// Gives the claim on a PDF's name back when it goes out of scope: by then
/// the PDF holds the name, or none was written and another may.
class NameClaim {
 public:
  explicit NameClaim(const std::string& pdf) : pdf_(pdf) {}
  ~NameClaim();
  NameClaim(const NameClaim&) = delete;
  NameClaim& operator=(const NameClaim&) = delete;

 private:
  std::string pdf_;
};

/// Converts the document at path through run.Connection and reports the
/// outcome on standard output. Every error of the conversion is caught and
/// reported; only a failure to write to standard output escapes. A load that
/// yields no document, or a store that leaves no new PDF at
/// run.PdfFileName, is reported as failed. Gives what became of the
/// document.
DocumentOutcome ConvertDocument(RunState& run, const std::string& path, ConversionMode mode);

/// The text of key in the run's settings file, read afresh; its default
/// once the reader is gone.
std::string ReadRunSetting(const RunState& run, const settings::Key& key);
/// The same, as a boolean; throws for a text that is none.
bool ReadRunSwitch(const RunState& run, const settings::Key& key);
/// Whether a batch's next document runs under the watchdog.
bool TimeoutActivated(const RunState& run);
/// Tells the automation server whether the next document wants an engine
/// that has served none before.
void ChooseEngineUse(const RunState& run);

/// Converts the documents of run.FileList with engines office engines side
/// by side, and reports them in source order with exactly the lines, PDF
/// names and time-out of a batch of one engine. Never returns on a
/// time-out or an interrupt; rethrows an error that ends the run after
/// every engine has stopped.
void ConvertBatchSideBySide(RunState& run, int engines);

/// The whole run for the command line argv; returns the exit code: 0 on
/// every ordinary end, 1 when an error escaped the run (reported on standard
/// error after standard output was flushed).
int Run(int argc, char** argv);

}  // namespace mk
