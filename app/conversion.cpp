#include <exception>
#include <string>

#include "app/messages.h"
#include "app/run.h"
#include "connection/pdf_export_options.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/services.h"

namespace mk {
namespace {

bool SourceExists(const std::string& path) {
  // A name with wildcards is missing where the file system forbids such names;
  // where it allows them ("report?.doc" on Linux) it is the name of that file.
  return !path.empty() && platform::files().GetPathKind(path) == platform::PathKind::kFile;
}

void ReportMissingSource() {
  platform::Console& out = platform::console();
  out.Write("\r\n");
  out.WriteLine("");
  out.WriteLine(messages::kSourceMissing);
  out.WriteLine(messages::kHelpHint);
}

void ReportUnsupported(const std::string& extension) {
  platform::Console& out = platform::console();
  if (extension.empty()) {
    out.WriteLine(messages::kNoExtension);
  } else {
    out.WriteLine(messages::kUnsupportedTypePrefix + extension + messages::kUnsupportedTypeSuffix);
  }
}

void ReportFailure(const std::string& message, ConversionMode mode) {
  platform::Console& out = platform::console();
  out.WriteAndFlush(messages::kFailed);
  out.WriteLine(messages::kErrorPrefix + message);
  if (mode == ConversionMode::kBatch) out.WriteLine("");
}

// The store absorbs its own failures, so only the file tells whether it
// worked. A PDF that stood at the path before (overwrite on) proves nothing
// by being there: it must have been rewritten, which its stamp shows where
// the platform gives one; where it gives none, the file's presence is all
// that can be checked.
class PdfWriteCheck {
 public:
  explicit PdfWriteCheck(const std::string& pdf) : pdf_(pdf) {
    had_file_ = IsFile();
    had_stamp_ = had_file_ && platform::files().GetFileStamp(pdf_, &before_);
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
  bool had_file_ = false;
  bool had_stamp_ = false;
  platform::FileStamp before_;
};

/// Gives the claim on a PDF's name back when the step ends, however it ends:
/// by then the PDF holds the name, or none was written and another may.
class NameClaim {
 public:
  explicit NameClaim(const std::string& pdf) : pdf_(pdf) {}
  ~NameClaim() { platform::files().ReleaseClaim(pdf_); }
  NameClaim(const NameClaim&) = delete;
  NameClaim& operator=(const NameClaim&) = delete;

 private:
  std::string pdf_;
};

/// The office's part of a conversion; false when no connection came about.
/// The whole sequence runs also for a load that gave no document (its
/// filter data notices included), and for a store that wrote nothing, so
/// that nothing is left open; then the failure is reported.
bool RunConversionSequence(RunState& run) {
  TOOoWriter& connection = *run.Connection;
  if (!connection.Connect()) return false;
  const std::string source = run.SourceFile;
  const bool loaded = connection.OpenDocument(source);
  const std::string folder = OutputFolder(run.DestinationPath, run.SourceFile);
  if (run.OverwriteParam != "true") run.SourceFile = MakeUniqueOutputName(folder, run.SourceFile);
  run.PdfFileName = OutputPath(folder, run.SourceFile);
  const NameClaim claim(run.PdfFileName);
  BuildPdfFilterData(connection, run.FilterData);
  const PdfWriteCheck check(run.PdfFileName);
  connection.ExportToPdf(run.PdfFileName, run.FilterData);
  connection.CloseDocument();
  connection.Disconnect();
  if (!loaded) {
    throw Error(messages::kConversionErrorClass, messages::DocumentNotLoaded(source));
  }
  if (!check.Written()) {
    throw Error(messages::kConversionErrorClass, messages::PdfNotWritten(run.PdfFileName));
  }
  return true;
}

}  // namespace

void ConvertDocument(RunState& run, const std::string& path, ConversionMode mode) {
  run.SourceFile = path;
  platform::console().WriteAndFlush(messages::kConvertPrefix + path + messages::kConvertSuffix);
  if (!SourceExists(path)) {
    ReportMissingSource();
    return;
  }
  const std::string extension = ExtensionOf(path);
  if (!IsSupportedFileType(extension)) {
    ReportUnsupported(extension);
    return;
  }
  bool converted = false;
  try {
    converted = RunConversionSequence(run);
  } catch (const Error& error) {
    if (error.ClassName() == platform::kOutputErrorClass) throw;
    ReportFailure(error.Message(), mode);
    return;
  } catch (const std::exception& error) {
    ReportFailure(error.what(), mode);
    return;
  }
  if (converted) platform::console().WriteAndFlush(messages::kDone);
}

}  // namespace mk
