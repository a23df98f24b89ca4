// The conversion step over the fake automation server, with real files: a
// document is reported done only when its PDF was written; what the console
// shows, which calls reach the office, and what is left behind.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/conversion.h"
#include "app/messages.h"
#include "connection/openoffice_api.h"
#include "formats/causes.h"
#include "formats/paths.h"
#include "platform/automation_call.h"
#include "platform/files.h"
#include "testing/fake_automation.h"
#include "testing/fake_console.h"
#include "testing/file_bytes.h"
#include "testing/scoped_env.h"
#include "testing/scoped_services.h"
#include "testing/temp_dir.h"

namespace mk {
namespace {

using testing::FakeAutomation;
using testing::FakeFault;
using testing::ScopedService;

/// The real file system, with stamps taken through the standard library, so
/// that these tests do not depend on what the platform's file gives.
class StampedFileSystem : public platform::FileSystem {
 public:
  // Every member except GetFileStamp forwards to the real file system.
  platform::PathKind GetPathKind(const std::string& path) override {
    return real_->GetPathKind(path);
  }
  bool ListFolder(const std::string& folder, std::vector<platform::FolderEntry>* entries) override {
    return real_->ListFolder(folder, entries);
  }
  // The stamp is the file's size and its modification time in nanoseconds, taken through
  // std::filesystem, so the before-and-after comparison of a PDF's stamp works the same on every
  // platform. A path that is not a regular file gives no stamp, and then only the file's presence
  // is checked.
  bool GetFileStamp(const std::string& path, platform::FileStamp* stamp) override {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    stamp->size = static_cast<int64_t>(std::filesystem::file_size(path, error));
    stamp->modified_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::filesystem::last_write_time(path, error).time_since_epoch())
                             .count();
    return !error;
  }
  platform::ClaimResult ClaimName(const std::string& path, std::string* reason) override {
    return real_->ClaimName(path, reason);
  }
  void ReleaseClaim(const std::string& path) override { real_->ReleaseClaim(path); }
  void DropClaimsNow() override { real_->DropClaimsNow(); }
  bool PlaceFile(const std::string& written, const std::string& target,
                 std::string* error) override {
    return real_->PlaceFile(written, target, error);
  }
  void DiscardFile(const std::string& path) override { real_->DiscardFile(path); }

 private:
  // Each instance holds its own real file system, built when the instance is constructed.
  std::unique_ptr<platform::FileSystem> real_ = platform::FileSystem::CreateReal();
};

class ConvertDocumentTest : public ::testing::Test {
 protected:
  // Each test starts with an empty settings file under the fake config home, the source in/a.doc,
  // the PDF path a conversion in place gives it, and an unconnected TOOoWriter.
  ConvertDocumentTest() {
    dir_.WriteFile("config/MorvikMaker/mk.ini", "");
    source_ = dir_.WriteFile("in/a.doc", "text");
    pdf_ = dir_ / "in/a.pdf";
    run_.Connection = std::make_unique<TOOoWriter>();
  }

  /// Standard output of the step, after the progress text.
  std::string Convert(ConversionMode mode) {
    // Every run must start with the progress text. The tail compared by each test is what
    // ReportOutcome and TellStaged wrote after it.
    outcome_ = ConvertDocument(run_, source_, mode);
    const std::string out = Flushed(console_);
    const std::string progress = "Convert " + source_ + " to PDF";
    EXPECT_EQ(out.substr(0, progress.size()), progress);
    return out.substr(progress.size());
  }

  /// A PDF that was there before the run, with an old time.
  void PlaceOldPdf() {
    dir_.WriteFile("in/a.pdf", "old");
    // Moving the time back an hour means any rewrite gives a different stamp, even one with the
    // same size.
    std::filesystem::last_write_time(
        pdf_, std::filesystem::last_write_time(pdf_) - std::chrono::hours(1));
  }

  static std::string Flushed(testing::ScopedFakeConsole& console) {
    // The console may still hold written text, so it is flushed before the output is read.
    console.console().Flush();
    return console.out();
  }

  bool Called(const std::string& member) const {
    for (const std::string& m : automation_.Members()) {
      if (m == member) return true;
    }
    return false;
  }

  // Members are built in this order and destroyed in reverse. dir_ must come before the config
  // home that lies under it, and each ScopedService installs an object declared above it.
  testing::TempDir dir_;
  testing::WithConfigHome config_home_{dir_ / "config"};
  StampedFileSystem files_;
  ScopedService<StampedFileSystem> use_files_{&files_};
  FakeAutomation automation_;
  ScopedService<FakeAutomation> use_automation_{&automation_};
  // engines_ refers into automation_, so automation_ must be declared first.
  testing::FakeEngines& engines_ = automation_.engines();
  ScopedService<testing::FakeEngines> use_engines_{&engines_};
  testing::ScopedFakeConsole console_;
  RunState run_;
  std::string source_;
  std::string pdf_;
  /// What the last Convert gave.
  DocumentOutcome outcome_;
};

// The cause of a failure travels as a value from where it arises: the code
// of the failing call, or the step that found it.
TEST_F(ConvertDocumentTest, EachFailureHasTheCauseOfWhereItArose) {
  // Each row is one fault on one member, with the cause that must come of it.
  const struct {
    const char* label;
    const char* member;
    FakeFault::Action action;
    automation::HResult code;
    FailureCause cause;
  } kCases[] = {
      {"damaged", "loadComponentFromURL", FakeFault::Action::kException,
       CauseCode(FailureCause::kDamaged), FailureCause::kDamaged},
      {"protected", "loadComponentFromURL", FakeFault::Action::kException,
       CauseCode(FailureCause::kPassword), FailureCause::kPassword},
      {"no room", "loadComponentFromURL", FakeFault::Action::kException,
       CauseCode(FailureCause::kNoSpace), FailureCause::kNoSpace},
      // A text that names a cause is no cause without its code.
      {"the office's own exception", "loadComponentFromURL", FakeFault::Action::kException,
       automation::kOk, FailureCause::kOfficeError},
      {"the engine went away", "loadComponentFromURL", FakeFault::Action::kStatus,
       automation::kRpcDisconnected, FailureCause::kCrash},
      // The store's failures are its own: only the missing file tells.
      {"no PDF", "StoreToURL", FakeFault::Action::kException, CauseCode(FailureCause::kDamaged),
       FailureCause::kNotWritten},
      {"no document and no reason", "loadComponentFromURL", FakeFault::Action::kNull,
       automation::kOk, FailureCause::kNotLoaded},
      {"no engine", "CreateObject", FakeFault::Action::kStatus, automation::kFail,
       FailureCause::kEngine},
  };
  // Each case installs its own FakeAutomation for its scope and uses a fresh RunState, so no fault
  // or connection carries over to the next case.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    FakeAutomation automation;
    ScopedService<FakeAutomation> use_automation(&automation);
    FakeFault fault;
    fault.member = c.member;
    fault.action = c.action;
    fault.status = c.code;
    fault.code = c.code;
    // The description names a cause. The row with code kOk shows that the text alone yields only
    // kOfficeError.
    fault.description = "The document /in/a.doc is empty.";
    automation.AddFault(fault);
    RunState run;
    run.Connection = std::make_unique<TOOoWriter>();
    const DocumentOutcome outcome = ConvertDocument(run, source_, ConversionMode::kBatch);
    EXPECT_EQ(CauseOf(outcome), c.cause) << outcome.message;
  }
}

TEST_F(ConvertDocumentTest, AWrittenPdfIsDone) {
  // In single-file mode the success tail is "...done." alone, and the step leaves the connection
  // closed.
  EXPECT_EQ(Convert(ConversionMode::kSingleFile), "...done.\r\n");
  EXPECT_TRUE(testing::PathExists(pdf_));
  EXPECT_EQ(outcome_.pdf, pdf_);
  EXPECT_FALSE(run_.Connection->Connected());
}

TEST_F(ConvertDocumentTest, ALoadThatYieldsNoDocumentRunsTheWholeStepThenFails) {
  // The settings ask for encryption without a password: the filter data
  // builder's notice shows that the step went on past the load.
  dir_.WriteFile("config/MorvikMaker/mk.ini", "[SECURITY]\nDocEncryption=True\n");
  // The notice is compared byte for byte, spelling included, as the filter data builder prints it.
  const std::string notice =
      "Infomation: You must fill out the document password field for a correct document "
      "encrytion.\r\n";
  const struct {
    ConversionMode mode;
    const char* tail;
  } kCases[] = {{ConversionMode::kSingleFile, ""}, {ConversionMode::kBatch, "\r\n"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tail);
    testing::ScopedFakeConsole console;
    // The old PDF is placed anew in each case. Without overwrite, it forces the free name a
    // (1).pdf and must come through unchanged.
    PlaceOldPdf();
    automation_.ClearCalls();
    // The load call returns no document and raises no error, which is the DocumentNotLoaded path.
    automation_.ReturnNull("loadComponentFromURL");
    const DocumentOutcome outcome = ConvertDocument(run_, source_, c.mode);
    EXPECT_EQ(Flushed(console), "Convert " + source_ + " to PDF" + notice +
                                    "...failed.\r\nError: The document " + source_ +
                                    " could not be loaded.\r\n" + c.tail);
    EXPECT_EQ(outcome.pdf, dir_ / "in/a (1).pdf") << "a free name was chosen";
    // Without a document, the store and close reach no office call, yet the step still
    // disconnects.
    EXPECT_FALSE(Called("StoreToURL"));
    EXPECT_FALSE(Called("Close")) << "there is no document to close";
    EXPECT_FALSE(run_.Connection->Connected()) << "the step disconnected";
    EXPECT_EQ(testing::ReadFileBytes(pdf_), "old");
  }
}

TEST_F(ConvertDocumentTest, AStoreThatWritesNothingFailsAfterClosing) {
  // The store call succeeds but leaves no file, so only PdfWriteCheck can notice.
  automation_.set_store_writes_file(false);
  EXPECT_EQ(Convert(ConversionMode::kSingleFile),
            "...failed.\r\nError: The PDF file " + pdf_ + " was not written.\r\n");
  // The sequence ran to its end: nothing is left open.
  EXPECT_TRUE(Called("StoreToURL"));
  EXPECT_TRUE(Called("Close"));
  EXPECT_FALSE(run_.Connection->DocumentLoaded());
  EXPECT_FALSE(run_.Connection->Connected());
}

// With overwrite on, the old PDF sits at the very path. It counts as written only when its stamp
// changed, which a store that writes nothing leaves unchanged.
TEST_F(ConvertDocumentTest, AnOldPdfMustBeRewrittenWhenOverwriting) {
  run_.OverwriteParam = "true";
  const struct {
    bool store_writes;
    std::string tail;
  } kCases[] = {
      {true, "...done.\r\n"},
      {false, "...failed.\r\nError: The PDF file " + pdf_ + " was not written.\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tail);
    testing::ScopedFakeConsole console;
    PlaceOldPdf();
    automation_.set_store_writes_file(c.store_writes);
    const DocumentOutcome outcome = ConvertDocument(run_, source_, ConversionMode::kSingleFile);
    EXPECT_EQ(Flushed(console), "Convert " + source_ + " to PDF" + c.tail);
    EXPECT_EQ(outcome.pdf, pdf_);
  }
}

TEST_F(ConvertDocumentTest, AnOldPdfIsKeptUnderAFreeNameWithoutOverwriting) {
  PlaceOldPdf();
  EXPECT_EQ(Convert(ConversionMode::kBatch), "...done.\r\n");
  EXPECT_EQ(outcome_.pdf, dir_ / "in/a (1).pdf");
  EXPECT_TRUE(testing::PathExists(dir_ / "in/a (1).pdf"));
  EXPECT_EQ(testing::ReadFileBytes(pdf_), "old");
}

// A destination ending in a separator after a regular file leaves no folder in which a name can be
// checked. ChoosePdfName throws PdfNameFailed, and the cause is kNotPlaced.
TEST_F(ConvertDocumentTest, APdfThatCanBeGivenNoNameFailsAndNothingIsPlaced) {
  // A destination under a file: the system cannot tell whether a name there
  // is free, and no later name would fare better.
  const std::string not_a_folder = dir_.WriteFile("file", "") + platform::kPathSeparator;
  run_.DestinationPath = not_a_folder;
  const std::string staging = dir_.MakeFolder("staging");
  // In place, the name is chosen before the store, so the store never runs. Staged, the PDF is
  // written first and fails only when TellStaged names it, after which it is discarded.
  for (bool staged : {false, true}) {
    SCOPED_TRACE(staged ? "staged" : "in place");
    testing::ScopedFakeConsole console;
    engines_.set_staging_base(staged ? staging : "");
    automation_.ClearCalls();
    const DocumentOutcome outcome = ConvertDocument(run_, source_, ConversionMode::kBatch);
    const std::string out = Flushed(console);
    const std::string failed = "Convert " + source_ + " to PDF...failed.\r\nError: The PDF file " +
                               not_a_folder + "a.pdf could not be put in its place: ";
    EXPECT_EQ(out.substr(0, failed.size()), failed);
    // The reason is not compared. Batch mode adds the empty line after the error, hence the ending
    // ".\r\n\r\n".
    EXPECT_EQ(out.substr(out.size() - 5), ".\r\n\r\n");
    EXPECT_EQ(outcome.cause, FailureCause::kNotPlaced);
    EXPECT_EQ(Called("StoreToURL"), staged) << "in place, the store waits for the name";
    EXPECT_TRUE(std::filesystem::is_empty(staging)) << "the staged PDF is discarded";
  }
}

/// The step through the whole late-bound sequence: documents of a folder of
/// their own, export options from the settings, PDFs overwritten.
class ConversionTest : public ConvertDocumentTest {
 protected:
  // Quality=90 lets the filter data be checked. With overwrite on, each PDF lands at its
  // document's stem plus ".pdf".
  ConversionTest() {
    dir_.WriteFile("config/MorvikMaker/mk.ini", "[GENERAL]\nQuality=90\n");
    run_.OverwriteParam = "true";
  }

  std::string Document(const std::string& name) { return dir_.WriteFile("docs/" + name, "text"); }

  // "docs/a.doc" gives "docs/a.pdf": everything from the last dot is replaced.
  static std::string Pdf(const std::string& document) {
    return document.substr(0, document.rfind('.')) + ".pdf";
  }

  int Count(const std::string& member) const {
    auto members = automation_.Members();
    return static_cast<int>(std::count(members.begin(), members.end(), member));
  }
};

TEST_F(ConversionTest, ASuccessfulConversionRunsOneFullCycle) {
  const std::string doc = Document("a.doc");
  ConvertDocument(run_, doc, ConversionMode::kSingleFile);
  console_.console().Flush();

  EXPECT_EQ(console_.out(), "Convert " + doc + " to PDF...done.\r\n");
  EXPECT_TRUE(testing::PathExists(Pdf(doc)));
  // The helper calls that build structs and their name and value fields are dropped, leaving the
  // main call sequence of one document.
  std::vector<std::string> members = automation_.Members();
  members.erase(std::remove_if(members.begin(), members.end(),
                               [](const std::string& m) {
                                 return m == "Bridge_GetStruct" || m == "Name" || m == "Value";
                               }),
                members.end());
  EXPECT_EQ(members, (std::vector<std::string>{"CreateObject", "createInstance",
                                               "loadComponentFromURL", "Bridge_GetValueObject",
                                               "set", "StoreToURL", "Close", "Terminate"}));
  // The export options of the settings file reach the filter.
  const auto& set = *std::find_if(automation_.calls().begin(), automation_.calls().end(),
                                  [](const testing::FakeCall& c) { return c.member == "set"; });
  // The second value of the set call holds the filter data. "Quality=i4:90" is the setting from
  // mk.ini as a four-byte integer.
  EXPECT_NE(FakeAutomation::DescribeProperties(set.values[1]).find("Quality=i4:90"),
            std::string::npos);
  EXPECT_FALSE(run_.Connection->Connected());
}

TEST_F(ConversionTest, FailuresAreReportedAsFailed) {
  const std::string doc = Document("a.doc");
  const struct {
    const char* what;
    std::function<void()> script;
    std::string error;
  } kCases[] = {
      {"no service manager",
       [&] { automation_.FailWithStatus("CreateObject", automation::kClassNotRegistered); },
       automation::texts::CreateFailed(automation::kClassNotRegistered,
                                       automation::kServiceManagerClassId)},
      {"load refused",
       [&] { automation_.FailWithException("loadComponentFromURL", "Kein Filter."); },
       "Kein Filter"},
      {"load gives nothing", [&] { automation_.ReturnNull("loadComponentFromURL"); },
       CauseText(FailureCause::kNotLoaded, doc)},
      {"store refused", [&] { automation_.FailWithException("StoreToURL", "Schreibfehler"); },
       CauseText(FailureCause::kNotWritten, Pdf(doc))},
      {"store writes nothing", [&] { automation_.set_store_writes_file(false); },
       CauseText(FailureCause::kNotWritten, Pdf(doc))},
  };
  // Each case restarts from a clean connection and call log with the store writing files, then its
  // script adds the one fault.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    testing::ScopedFakeConsole console;
    run_.Connection = std::make_unique<TOOoWriter>();
    automation_.ClearCalls();
    automation_.set_store_writes_file(true);
    c.script();
    ConvertDocument(run_, doc, ConversionMode::kSingleFile);
    console.console().Flush();
    // A single-file failure adds no empty line after the error. No PDF may be left at the
    // document's stem.
    EXPECT_EQ(console.out(), "Convert " + doc + " to PDF...failed.\r\nError: " + c.error + "\r\n");
    EXPECT_FALSE(testing::PathExists(Pdf(doc)));
  }
}

TEST_F(ConversionTest, ABatchGoesOnAfterAFailureThroughTheSameServiceManager) {
  const std::string docs[] = {Document("a.doc"), Document("b.html"), Document("c.doc")};
  // The second document fails after its load: it stays open.
  automation_.FailWithException("Getcurrentcontroller", "Kein Controller");
  for (const auto& doc : docs) ConvertDocument(run_, doc, ConversionMode::kBatch);
  console_.console().Flush();

  // A failure in batch mode prints an empty line after its error, and the next document still
  // converts.
  EXPECT_EQ(console_.out(), "Convert " + docs[0] + " to PDF...done.\r\n" + "Convert " + docs[1] +
                                " to PDF...failed.\r\n" + "Error: Kein Controller\r\n\r\n" +
                                "Convert " + docs[2] + " to PDF...done.\r\n");
  EXPECT_TRUE(testing::PathExists(Pdf(docs[2])));
  EXPECT_FALSE(testing::PathExists(Pdf(docs[1])));

  // Two service managers: the third document reused the second's. The
  // failed document was never closed.
  EXPECT_EQ(Count("CreateObject"), 2);
  // The instances that received Close: the failed document's instance is absent.
  std::vector<int> closed;
  for (const auto& call : automation_.calls()) {
    if (call.member == "Close") closed.push_back(call.instance);
  }
  EXPECT_EQ(closed, (std::vector<int>{1, 3}));
  const auto& last_create =
      *std::find_if(automation_.calls().rbegin(), automation_.calls().rend(),
                    [](const testing::FakeCall& c) { return c.member == "createInstance"; });
  // The last createInstance went through instance 2, the service manager the third document
  // reused.
  EXPECT_EQ(last_create.instance, 2);
}

}  // namespace
}  // namespace mk
