#include "app/conversion.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <initializer_list>
#include <string>

#include "app/messages.h"
#include "app/output_naming.h"
#include "app/run_record.h"
#include "app/supported_types.h"
#include "connection/pdf_export_options.h"
#include "formats/path_parts.h"
#include "formats/paths.h"
#include "formats/pdf_facts.h"
#include "platform/automation.h"
#include "platform/console.h"
#include "platform/engines.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/services.h"
#include "settings/settings_keys.h"

namespace mk {
namespace {

bool SourceExists(const std::string& path) {
  // A name with wildcards is missing where the file system forbids such names;
  // where it allows them ("report?.doc" on Linux) it is the name of that file.
  return !path.empty() && platform::files().GetPathKind(path) == platform::PathKind::kFile;
}

void ReportMissingSource(const std::string& line) {
  platform::Console& out = platform::console();
  out.Write("\r\n");
  out.WriteLine("");
  out.WriteLine(line);
  out.WriteLine(messages::kHelpHint);
}

/// message with each of names in it as the console shows names.
std::string ShownMessage(std::string message, std::initializer_list<const std::string*> names) {
  for (const std::string* name : names) {
    if (name->empty()) continue;
    const std::string shown = platform::console().ShownName(*name);
    if (shown == *name) continue;
    for (size_t at = message.find(*name); at != std::string::npos;
         at = message.find(*name, at + shown.size())) {
      message.replace(at, name->size(), shown);
    }
  }
  return message;
}

void ReportFailure(const std::string& line, const std::string& why, ConversionMode mode) {
  platform::Console& out = platform::console();
  out.WriteAndFlush(messages::kFailed);
  out.WriteLine(line);
  if (!why.empty()) out.WriteLine(why);
  if (mode == ConversionMode::kBatch) out.WriteLine("");
}

/// The office's objects could not be created: the error. Why, in the
/// platform's words, is the engines' start failure.
struct ConnectFailed {
  Error error;
};

/// The store left no PDF: its message names the PDF.
struct PdfNotWritten {};

/// The load gave no document and named no reason.
struct DocumentNotLoaded {};

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The store absorbs its own failures, so only the file tells whether it
// worked. A PDF that stood at the path before (overwrite on) proves nothing
// by being there: it must have been rewritten, which its stamp shows where
// the platform gives one; where it gives none, the file's presence is all
// that can be checked.
class PdfWriteCheck {
 public:
  explicit PdfWriteCheck(const std::string& pdf) : pdf_(pdf) {
    had_stamp_ = IsFile() && platform::files().GetFileStamp(pdf_, &before_);
  }

  bool Written() const {
    if (!IsFile()) return false;
    if (!had_stamp_) return true;
    platform::FileStamp after;
    return platform::files().GetFileStamp(pdf_, &after) && after != before_;
  }

 private:
  bool IsFile() const { return platform::files().GetPathKind(pdf_) == platform::PathKind::kFile; }

  std::string pdf_;
  bool had_stamp_ = false;
  platform::FileStamp before_;
};

/// The office's part of a conversion of source; false when no connection
/// came about. The PDF's name is in *pdf once chosen. The whole sequence
/// runs also for a load that gave no document (its filter data notices
/// included), and for a store that wrote nothing, so that nothing is left
/// open; then the failure is thrown.
bool RunConversionSequence(RunState& run, const std::string& source,
                           const std::string& staging_folder, std::string* pdf) {
  TOOoWriter& connection = *run.Connection;
  bool connected = false;
  try {
    connected = connection.Connect();
  } catch (const Error& error) {
    throw ConnectFailed{error};
  }
  if (!connected) return false;
  const bool loaded = connection.OpenDocument(source);
  const bool staged = !staging_folder.empty();
  *pdf = staged ? OutputPath(staging_folder + platform::kPathSeparator, source)
                : ChoosePdfName(run, source);
  const NameClaim claim(staged ? std::string() : *pdf);
  BuildPdfFilterData(connection, run.FilterData);
  const PdfWriteCheck check(*pdf);
  connection.ExportToPdf(*pdf, run.FilterData);
  connection.CloseDocument();
  connection.Disconnect();
  if (!loaded) throw DocumentNotLoaded();
  if (!check.Written()) throw PdfNotWritten();
  return true;
}

/// A failure that the office does not explain may come of a full or failing
/// file system where the engine writes: then it is told as that.
void NoteNoRoom(DocumentOutcome& outcome, const automation::DocumentFacts& facts) {
  const std::string& no_room = facts.write_failure;
  if (no_room.empty()) return;
  outcome.cause = FailureCause::kNoSpace;
  outcome.why = CauseWhy(FailureCause::kNoSpace, no_room);
}

/// One attempt at the document: the conversion sequence and what came of
/// it, with what the engines saw of it in *facts. The error of standard
/// output escapes.
DocumentOutcome ConvertOnce(RunState& run, const std::string& path,
                            const std::string& staging_folder, automation::DocumentFacts* facts) {
  DocumentOutcome outcome;
  bool connect_failed = false;
  std::string pdf;
  try {
    if (RunConversionSequence(run, path, staging_folder, &pdf)) {
      outcome.kind = DocumentOutcome::Kind::kDone;
      outcome.pdf = pdf;
    } else {
      // No connection and no error: nothing is said, as nothing was done.
      outcome.kind = DocumentOutcome::Kind::kFailed;
    }
  } catch (const ConnectFailed& failed) {
    outcome.message = failed.error.Message();
    connect_failed = true;
  } catch (const DocumentNotLoaded&) {
    outcome.message = CauseText(FailureCause::kNotLoaded, path);
    outcome.pdf = pdf;
    outcome.cause = FailureCause::kNotLoaded;
  } catch (const PdfNotWritten&) {
    outcome.pdf_not_written = true;
    outcome.pdf = pdf;
    outcome.message = CauseText(FailureCause::kNotWritten, pdf);
    outcome.cause = FailureCause::kNotWritten;
  } catch (const PdfNameFailed& failed) {
    outcome.message = failed.Message();
    outcome.cause = FailureCause::kNotPlaced;
  } catch (const Error& error) {
    if (error.ClassName() == platform::kOutputErrorClass) throw;
    outcome.message = error.Message();
    outcome.pdf = pdf;
    outcome.cause = CauseOfCode(error.Code());
  } catch (const std::exception& error) {
    outcome.message = error.what();
    outcome.pdf = pdf;
    outcome.cause = FailureCause::kOfficeError;
  }
  *facts = platform::engines().TakeDocumentFacts();
  if (connect_failed) {
    outcome.why = facts->start_failure;
    // The engine could not start where it cannot write its files.
    outcome.cause = facts->write_failure.empty() ? FailureCause::kEngine : FailureCause::kNoSpace;
  }
  if (outcome.pdf_not_written) NoteNoRoom(outcome, *facts);
  return outcome;
}

/// Whether a failure of this cause is what a dying engine's calls answer.
bool DiesWithItsEngine(FailureCause cause) {
  switch (cause) {
    case FailureCause::kEngine:
    case FailureCause::kNoSpace:
    case FailureCause::kMemory:
    case FailureCause::kNotPlaced:
    case FailureCause::kNotWhole:
      return false;
    default:
      return true;
  }
}

bool Failed(const DocumentOutcome& outcome) {
  return outcome.kind == DocumentOutcome::Kind::kFailed && !outcome.message.empty();
}

/// A PDF is done only once it reads back whole: one cut short, or that is
/// no PDF at all, is removed and the document fails.
void CheckWholePdf(RunState& run, const std::string& staging_folder, DocumentOutcome& outcome) {
  std::string password;
  try {
    password = ReadRunSetting(run, settings::kDocumentOpenPassword);
  } catch (...) {
  }
  const platform::PdfFacts facts = platform::ReadPdfFacts(outcome.pdf, password);
  if (facts.readable) {
    outcome.pages = facts.pages;
    outcome.bytes = facts.bytes;
    return;
  }
  if (staging_folder.empty()) {
    std::remove(outcome.pdf.c_str());
  } else {
    platform::files().DiscardFile(outcome.pdf);
  }
  outcome.kind = DocumentOutcome::Kind::kFailed;
  outcome.cause = FailureCause::kNotWhole;
  outcome.message = CauseText(FailureCause::kNotWhole, outcome.pdf);
}

/// The document's attempts: a second one on a fresh engine when its engine
/// died under the first, and the cause that what the engines went through
/// tells; what the engines saw of the last attempt is in *facts.
DocumentOutcome ConvertTryingTwice(RunState& run, const std::string& path,
                                   const std::string& staging_folder,
                                   automation::DocumentFacts* facts) {
  DocumentOutcome outcome = ConvertOnce(run, path, staging_folder, facts);
  automation::EngineDeath death = facts->death;
  bool out_of_memory = death == automation::EngineDeath::kOutOfMemory;
  // An engine that dies under a document is most often not the document's
  // doing (memory, or what an earlier document left in it): one more try on
  // a fresh engine, and the document's lines tell only how that went.
  if (Failed(outcome) && death != automation::EngineDeath::kNone) {
    // What the first try left goes; its folder serves the second.
    if (!staging_folder.empty() && !outcome.pdf.empty()) std::remove(outcome.pdf.c_str());
    outcome = ConvertOnce(run, path, staging_folder, facts);
    death = facts->death;
    out_of_memory = out_of_memory || death == automation::EngineDeath::kOutOfMemory;
    outcome.attempts = 2;
    if (Failed(outcome) && death != automation::EngineDeath::kNone && outcome.why.empty()) {
      outcome.why = CauseWhy(FailureCause::kCrash);
    }
  }
  outcome.engine_died = death != automation::EngineDeath::kNone;
  // What a dying engine's calls answered tells less than its death does;
  // what the run itself found (an engine that did not start, no room, a PDF
  // not placed or not whole) tells more.
  if (Failed(outcome) && outcome.engine_died && DiesWithItsEngine(outcome.cause)) {
    outcome.cause = FailureCause::kCrash;
  }
  // However the second try failed (killed again, or no engine started in
  // what memory was left), the lack of memory is what the document met.
  if (Failed(outcome) && out_of_memory) {
    outcome.cause = FailureCause::kMemory;
    outcome.why = CauseWhy(FailureCause::kMemory);
  }
  return outcome;
}

}  // namespace

NameClaim::~NameClaim() {
  if (!pdf_.empty()) platform::files().ReleaseClaim(pdf_);
}

std::string ChoosePdfName(const RunState& run, const std::string& source) {
  const std::string folder = OutputFolder(run.DestinationPath, source);
  // The name whose stem the PDF takes: a free one, unless overwrite is on.
  const std::string named =
      run.OverwriteParam == "true" ? source : MakeUniqueOutputName(folder, source);
  return OutputPath(folder, named);
}

DocumentOutcome ConvertSource(RunState& run, const std::string& path, PdfRoute route) {
  DocumentOutcome outcome;
  if (!SourceExists(path)) {
    outcome.kind = DocumentOutcome::Kind::kMissing;
    return outcome;
  }
  outcome.extension = ExtensionOf(path);
  if (!IsSupportedFileType(outcome.extension)) {
    outcome.kind = DocumentOutcome::Kind::kUnsupported;
    return outcome;
  }
  std::string staging_folder;
  if (route != PdfRoute::kInPlace) staging_folder = platform::engines().NewStagingFolder();
  if (staging_folder.empty() && route == PdfRoute::kStaged) {
    // Nowhere of its own to write the PDF: the office writes none.
    outcome.kind = DocumentOutcome::Kind::kFailed;
    outcome.pdf_not_written = true;
    outcome.cause = FailureCause::kNotWritten;
    NoteNoRoom(outcome, platform::engines().TakeDocumentFacts());
    return outcome;
  }
  const auto start = std::chrono::steady_clock::now();
  automation::DocumentFacts facts;
  outcome = ConvertTryingTwice(run, path, staging_folder, &facts);
  if (outcome.kind == DocumentOutcome::Kind::kDone) {
    outcome.fonts = std::move(facts.fonts);
    CheckWholePdf(run, staging_folder, outcome);
  }
  outcome.seconds = SecondsSince(start);
  outcome.staged = !staging_folder.empty();
  return outcome;
}

void TellTurn(const std::string& path, std::chrono::steady_clock::time_point began) {
  platform::Console& out = platform::console();
  out.WriteAndFlush(messages::kConvertPrefix + out.ShownName(path) + messages::kConvertSuffix);
  run_record::NoteTurn(path, began);
}

namespace {

/// Gives a staged PDF its name and place, and tells the outcome.
DocumentOutcome TellStaged(RunState& run, const std::string& source, DocumentOutcome outcome,
                           ConversionMode mode) {
  const std::string staged = outcome.staged ? outcome.pdf : "";
  std::string pdf;
  try {
    pdf = ChoosePdfName(run, source);
  } catch (const PdfNameFailed& failed) {
    if (!staged.empty()) platform::files().DiscardFile(staged);
    // A document that failed on its own keeps its own failure.
    if (outcome.kind == DocumentOutcome::Kind::kDone || outcome.pdf_not_written) {
      outcome.kind = DocumentOutcome::Kind::kFailed;
      outcome.cause = FailureCause::kNotPlaced;
      outcome.message = failed.Message();
    }
    outcome.pdf.clear();
    ReportOutcome(source, outcome, mode);
    return outcome;
  }
  const NameClaim claim(pdf);
  outcome.pdf = pdf;
  if (outcome.kind != DocumentOutcome::Kind::kDone) {
    if (!staged.empty()) platform::files().DiscardFile(staged);
    if (outcome.pdf_not_written) {
      outcome.message = CauseText(FailureCause::kNotWritten, outcome.pdf);
    }
    ReportOutcome(source, outcome, mode);
    return outcome;
  }
  // The PDF takes its name and "...done." goes out as one step, which an end
  // of the run never splits: the destination holds exactly the PDFs whose
  // "...done." was printed.
  std::string reason;
  const platform::Console::Committed committed = platform::console().CommitThenWrite(
      [&] { return platform::files().PlaceFile(staged, outcome.pdf, &reason); }, messages::kDone);
  platform::files().DiscardFile(staged);
  if (committed == platform::Console::Committed::kFailed) {
    outcome.kind = DocumentOutcome::Kind::kFailed;
    outcome.cause = FailureCause::kNotPlaced;
    outcome.message = CauseText(FailureCause::kNotPlaced, outcome.pdf, reason);
    ReportOutcome(source, outcome, mode);
  } else if (committed == platform::Console::Committed::kClosed) {
    // The run is being cut short: the PDF stays out of its place, and what
    // cut the run short records the document.
    outcome.kind = DocumentOutcome::Kind::kFailed;
    outcome.pdf.clear();
  }
  return outcome;
}

}  // namespace

DocumentOutcome TellDocument(RunState& run, const std::string& source, DocumentOutcome outcome,
                             ConversionMode mode) {
  if (outcome.staged || outcome.pdf_not_written) {
    outcome = TellStaged(run, source, std::move(outcome), mode);
  } else {
    ReportOutcome(source, outcome, mode);
  }
  run_record::RecordDocument(source, outcome);
  return outcome;
}

void ReportOutcome(const std::string& source, const DocumentOutcome& outcome, ConversionMode mode) {
  switch (outcome.kind) {
    case DocumentOutcome::Kind::kMissing:
      ReportMissingSource(FailureLine(outcome));
      return;
    case DocumentOutcome::Kind::kUnsupported:
      platform::console().WriteLine(ShownMessage(FailureLine(outcome), {&outcome.extension}));
      return;
    case DocumentOutcome::Kind::kFailed:
      if (!outcome.message.empty()) {
        ReportFailure(ShownMessage(FailureLine(outcome), {&source, &outcome.pdf}), outcome.why, mode);
      }
      return;
    case DocumentOutcome::Kind::kDone:
      platform::console().WriteAndFlush(messages::kDone);
      return;
  }
}

DocumentOutcome ConvertDocument(RunState& run, const std::string& path, ConversionMode mode) {
  TellTurn(path, std::chrono::steady_clock::now());
  // Where the server gives a folder of the run's own, the PDF is written
  // there and gets its place only with its "...done.".
  return TellDocument(run, path, ConvertSource(run, path, PdfRoute::kStagedWherePossible), mode);
}

}  // namespace mk
