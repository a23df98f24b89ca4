// The whole run in-process, over the fake automation server and real files:
// the batch loop goes on after a failed document, and an error that escapes
// the run still cleans up and ends with exit code 1.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/run.h"
#include "formats/pdf_preview.h"
#include "platform/console.h"
#include "platform/services.h"
#include "testing/fake_automation.h"
#include "testing/fake_console.h"
#include "testing/scoped_env.h"
#include "testing/scoped_services.h"
#include "testing/temp_dir.h"

namespace mk {
namespace {

using testing::FakeAutomation;
using testing::ScopedService;

const std::string kHeader = "\r\n\r\n" + std::string(56, '+') + "\r\n\r\n";

class RunTest : public ::testing::Test {
 protected:
  void WriteSettings(const std::string& text) { dir_.WriteFile("config/MorvikMaker/mk.ini", text); }

  int RunMk(std::vector<std::string> args) {
    args.insert(args.begin(), "mk");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    return mk::Run(static_cast<int>(argv.size()), argv.data());
  }

  testing::TempDir dir_;
  testing::WithConfigHome config_home_{dir_ / "config"};
  FakeAutomation automation_;
  ScopedService<FakeAutomation> use_automation_{&automation_};
  testing::FakeEngines& engines_ = automation_.engines();
  ScopedService<testing::FakeEngines> use_engines_{&engines_};
  testing::ScopedFakeConsole console_;
};

TEST_F(RunTest, ABatchGoesOnAfterAFailedDocument) {
  // A watchdog per document, long enough never to fire.
  WriteSettings("[MORVIK_SETTINGS]\r\nActivateTimeout=1\r\nTimeout=600000\r\n");
  for (const char* name : {"in/a.doc", "in/b.odt", "in/c.txt", "in/skip.pdf"}) {
    dir_.WriteFile(name, "x");
  }
  automation_.FailWithException("StoreToURL", "refused", automation::kOk, 2);

  std::string expected = kHeader + "\r\n";
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "in")) {
    const std::filesystem::path path = entry.path();
    if (path.extension() == ".pdf") continue;
    const std::string pdf = (path.parent_path() / (path.stem().string() + ".pdf")).string();
    expected += "Convert " + path.string() + " to PDF";
    expected += ++n == 2 ? "...failed.\r\nError: The PDF file " + pdf + " was not written.\r\n\r\n"
                         : "...done.\r\n";
  }
  EXPECT_EQ(RunMk({dir_ / "in/*.*"}), 0);
  EXPECT_EQ(console_.out(), expected);
  EXPECT_EQ(console_.err(), "");
  // Every document was closed, and the connection ended with the run.
  const std::vector<std::string> members = automation_.Members();
  EXPECT_EQ(std::count(members.begin(), members.end(), "Close"), 3);
  EXPECT_EQ(automation_.thread_uninits(), 1);
}

// Where this build renders no PDF (Windows), the previews and the sheet say
// so; where it does, a previews folder that is not there stops the run. Either
// stops it before its first document, with one line.
TEST_F(RunTest, APreviewsFolderOrSheetThatCannotServeStopsTheRunBeforeItsFirstDocument) {
  WriteSettings("");
  dir_.WriteFile("in/a.txt", "x");
  const bool renders = platform::CanRenderPdfs();
  const std::string none = dir_ / "none";
  const std::string option = renders ? "--previews=" + none : "--sheet=" + (dir_ / "run.html");
  const std::string err =
      renders ? "mk: The previews folder " + none + " does not exist.\r\n"
              : "mk: --sheet is not available in this build of mk: it has no PDF renderer.\r\n";

  EXPECT_EQ(RunMk({option, dir_ / "in/*.*"}), 1);

  EXPECT_EQ(console_.out(), "");
  EXPECT_EQ(console_.err(), err);
  EXPECT_TRUE(automation_.Members().empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "run.html"));
}

TEST_F(RunTest, EachDocumentOfABatchTellsTheServerWhetherItWantsAFreshEngine) {
  const struct {
    const char* settings;
    bool fresh;
  } kCases[] = {
      {"", false},
      {"[MORVIK_SETTINGS]\r\nFreshEnginePerDocument=True\r\n", true},
      {"[morvik_settings]\r\nfreshengineperdocument=1\r\n", true},
      {"[MORVIK_SETTINGS]\r\nFreshEnginePerDocument=False\r\n", false},
      {"[GENERAL]\r\nFreshEnginePerDocument=True\r\n", false},
  };
  dir_.WriteFile("in/a.doc", "x");
  dir_.WriteFile("in/b.odt", "x");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.settings);
    WriteSettings(std::string(c.settings) + "[MORVIK_SETTINGS]\r\nActivateTimeout=False\r\n");
    FakeAutomation automation;
    ScopedService<FakeAutomation> use_automation{&automation};
    ScopedService<testing::FakeEngines> use_engines{&automation.engines()};
    EXPECT_EQ(RunMk({dir_ / "in/*.*"}), 0);
    EXPECT_EQ(automation.engines().fresh_engine_choices(), std::vector<bool>(2, c.fresh));
    const std::vector<std::string> members = automation.Members();
    EXPECT_EQ(std::count(members.begin(), members.end(), "StoreToURL"), 2);
  }
}

TEST_F(RunTest, AFreshEngineValueThatIsNoBooleanEndsTheRun) {
  WriteSettings("[MORVIK_SETTINGS]\r\nActivateTimeout=False\r\nFreshEnginePerDocument=maybe\r\n");
  dir_.WriteFile("in/a.doc", "x");

  EXPECT_EQ(RunMk({dir_ / "in/*.*"}), 1);
  EXPECT_EQ(console_.out(), kHeader + "\r\n");
  EXPECT_EQ(console_.err(),
            "mk: the run was aborted by an error of class EConvertError: 'maybe' ist kein "
            "gültiger boolescher Wert\r\n");
  EXPECT_TRUE(automation_.calls().empty());
}

TEST_F(RunTest, AnErrorOfTheCleanUpEndsTheRunWithCodeOne) {
  // The options do not build, so the document stays open for the clean-up,
  // whose close then fails.
  WriteSettings("[GENERAL]\r\nUseTaggedPDF=maybe\r\n");
  const std::string source = dir_.WriteFile("a.doc", "x");
  automation_.FailWithException("Close", "engine gone");

  EXPECT_EQ(RunMk({source}), 1);
  EXPECT_EQ(console_.out(), kHeader + "\r\nConvert " + source +
                                " to PDF...failed.\r\nError: 'maybe' ist kein gültiger "
                                "boolescher Wert\r\n");
  EXPECT_EQ(console_.err().rfind("mk: the run was aborted by an error of class EOleException: ", 0),
            0u)
      << console_.err();
  // The close failed, so the desktop was not terminated either.
  const std::vector<std::string> members = automation_.Members();
  EXPECT_EQ(std::count(members.begin(), members.end(), "Terminate"), 0);
}

TEST_F(RunTest, AnErrorMessageIsPrintedWholePastAZeroByte) {
  // A settings value may hold any byte, and its conversion error quotes it.
#ifdef _WIN32
  GTEST_SKIP() << "the Windows profile reads end a value at its zero byte";
#endif
  const std::string value("5\0x", 3);
  WriteSettings("[GENERAL]\r\nQuality=" + value + "\r\n");
  const std::string source = dir_.WriteFile("a.doc", "x");

  EXPECT_EQ(RunMk({source}), 0);
  console_.console().Flush();  // as the end of the process does
  EXPECT_EQ(console_.out(), kHeader + "\r\nConvert " + source + " to PDF...failed.\r\nError: '" +
                                value + "' ist kein gültiger Integerwert\r\n");
}

TEST_F(RunTest, AFailedWriteToStandardOutputEndsTheRun) {
  WriteSettings("");
  const std::string source = dir_.WriteFile(std::string(100, 'x') + ".doc", "x");
  console_.record().FailStdoutFrom(1);

  EXPECT_EQ(RunMk({source}), 1);
  EXPECT_EQ(console_.err().rfind("mk: the run was aborted by an error of class EOutputError: ", 0),
            0u)
      << console_.err();
  // The progress text could not be shown, so nothing was converted.
  EXPECT_TRUE(automation_.calls().empty());
  EXPECT_EQ(automation_.thread_uninits(), 1);
}


/// Each document's calls, in the order made, keyed by the document's URL:
/// a document's calls are those of one thread from its CreateObject on.
/// The folder of the PDF's URL is left out, as side by side the PDF is
/// written in the run's own folder before it is moved into its place.
std::map<std::string, std::vector<std::string>> CallsPerDocument(const FakeAutomation& fake) {
  const std::regex pdf_folder("file://[^ ,)]*/([^/ ,)]*\\.pdf)");
  std::map<std::thread::id, std::vector<std::string>*> current;
  std::map<std::string, std::vector<std::string>> documents;
  std::vector<std::vector<std::string>> sequences;
  sequences.reserve(fake.calls().size());
  for (const testing::FakeCall& call : fake.calls()) {
    if (call.member == "CreateObject") {
      sequences.emplace_back();
      current[call.thread] = &sequences.back();
    }
    if (current.count(call.thread)) {
      current[call.thread]->push_back(std::regex_replace(call.Line(), pdf_folder, "file://$1"));
    }
  }
  for (auto& sequence : sequences) {
    for (const std::string& line : sequence) {
      if (line.find("loadComponentFromURL") != std::string::npos) {
        documents[line] = sequence;
        break;
      }
    }
  }
  return documents;
}

TEST_F(RunTest, DocumentsSideBySideMakeExactlyTheCallsOfOneDocumentEach) {
  for (const char* name : {"in/a.doc", "in/b.odt", "in/c.txt", "in/d.rtf", "in/e.doc", "in/f.odt",
                           "in/g.docx"}) {
    dir_.WriteFile(name, "x");
  }
  engines_.set_engines(3);
  engines_.set_staging_base(dir_ / "staging");
  // Long enough for every engine to take a document before one is free.
  automation_.set_store_delay(std::chrono::milliseconds(50));

  WriteSettings("[MORVIK_SETTINGS]\r\nActivateTimeout=False\r\nEngines=1\r\n");
  ASSERT_EQ(RunMk({dir_ / "in/*.*"}), 0);
  const std::string one_out = console_.out();
  const auto one = CallsPerDocument(automation_);
  std::set<std::thread::id> one_threads;
  for (const auto& call : automation_.calls()) one_threads.insert(call.thread);
  for (const char* name : {"a", "b", "c", "d", "e", "f", "g"}) {
    std::filesystem::remove(dir_ / ("in/" + std::string(name) + ".pdf"));
  }
  automation_.ClearCalls();

  WriteSettings("[MORVIK_SETTINGS]\r\nActivateTimeout=False\r\nEngines=3\r\n");
  ASSERT_EQ(RunMk({dir_ / "in/*.*"}), 0);

  EXPECT_EQ(console_.out().substr(one_out.size()), one_out);
  EXPECT_EQ(CallsPerDocument(automation_), one);
  EXPECT_EQ(one.size(), 7u);
  std::set<std::thread::id> threads;
  for (const auto& call : automation_.calls()) threads.insert(call.thread);
  EXPECT_EQ(one_threads.size(), 1u);
  EXPECT_GE(threads.size(), 2u) << "the documents went to one engine";
  for (const char* name : {"a", "b", "c", "d", "e", "f", "g"}) {
    EXPECT_TRUE(std::filesystem::exists(dir_ / ("in/" + std::string(name) + ".pdf"))) << name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "staging")) << "a PDF was left on its way";
}

// The pictures are made on a thread of their own while documents finish out
// of order on several engines: the console is the same as without them, and
// the record's lines keep their order, each done one with its preview.
TEST_F(RunTest, PreviewsKeepTheRecordInOrderAndTheConsoleAsItWas) {
  if (!platform::CanRenderPdfs()) GTEST_SKIP() << "this build renders no PDF";
  const std::vector<std::string> stems = {"a", "b", "c", "d", "e", "f"};
  for (const std::string& stem : stems) dir_.WriteFile("in/" + stem + ".odt", "x");
  std::filesystem::create_directories(dir_ / "out");
  std::filesystem::create_directories(dir_ / "previews");
  engines_.set_engines(3);
  engines_.set_staging_base(dir_ / "staging");
  automation_.set_store_delay(std::chrono::milliseconds(30));
  // c fails in both runs.
  for (int run = 1; run <= 2; ++run) {
    testing::FakeFault fault;
    fault.member = "StoreToURL";
    fault.document = "c.odt";
    fault.occurrence = run;
    fault.action = testing::FakeFault::Action::kException;
    fault.description = "refused";
    automation_.AddFault(fault);
  }
  WriteSettings("[MORVIK_SETTINGS]\r\nActivateTimeout=False\r\nEngines=3\r\n");
  const std::vector<std::string> sources = {dir_ / "in/*.*", dir_ / "out", "false", "true"};
  ASSERT_EQ(RunMk(sources), 0);
  platform::console().FlushQuietly();
  const std::string plain = console_.out();

  std::vector<std::string> args = {"--report=" + (dir_ / "report.jsonl"),
                                   "--previews=" + (dir_ / "previews"),
                                   "--sheet=" + (dir_ / "run.html")};
  args.insert(args.end(), sources.begin(), sources.end());
  // With overwrite, a preview replaces what has its name.
  dir_.WriteFile("previews/b.png", "taken");
  ASSERT_EQ(RunMk(args), 0);
  platform::console().FlushQuietly();

  EXPECT_EQ(console_.out().substr(plain.size()), plain);
  EXPECT_EQ(console_.err(), "");
  std::ifstream report(dir_ / "report.jsonl");
  std::vector<std::string> lines;
  for (std::string line; std::getline(report, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), stems.size() + 1);
  size_t previews = 0, at = 0;
  for (size_t i = 0; i < stems.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    // In the console's order.
    const size_t printed = plain.find("Convert " + lines[i].substr(11, lines[i].find('"', 11) - 11));
    EXPECT_GE(printed, at);
    at = printed;
    if (lines[i].find("\"status\":\"failed\"") != std::string::npos) {
      EXPECT_NE(lines[i].find(",\"preview\":null}"), std::string::npos);
      continue;
    }
    const size_t stem = lines[i].find("/in/") + 4;
    const std::string preview = dir_ / ("previews/" + lines[i].substr(stem, 1) + ".png");
    EXPECT_NE(lines[i].find(",\"preview\":\"" + preview + "\"}"), std::string::npos);
    ASSERT_TRUE(std::filesystem::exists(preview));
    EXPECT_NE(std::filesystem::file_size(preview), 5u) << "the file that had its name is gone";
    ++previews;
  }
  EXPECT_EQ(previews, stems.size() - 1);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "previews"),
                          std::filesystem::directory_iterator()),
            static_cast<long>(previews));
  std::ifstream sheet(dir_ / "run.html");
  const std::string page((std::istreambuf_iterator<char>(sheet)), std::istreambuf_iterator<char>());
  size_t tiles = 0;
  for (size_t t = page.find("<article "); t != std::string::npos; t = page.find("<article ", t + 1)) {
    ++tiles;
  }
  EXPECT_EQ(tiles, stems.size());
  EXPECT_NE(page.find("Finished in "), std::string::npos);

  // Without overwrite, a taken name gets the next free one, as a PDF's does.
  std::filesystem::create_directories(dir_ / "out2");
  args.resize(3);
  args.insert(args.end(), {dir_ / "in/*.*", dir_ / "out2", "false", "false"});
  ASSERT_EQ(RunMk(args), 0);
  std::ifstream again(dir_ / "report.jsonl");
  const std::string record((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  for (const std::string& stem : stems) {
    SCOPED_TRACE(stem);
    if (stem == "c") continue;
    const std::string preview = dir_ / ("previews/" + stem + " (1).png");
    EXPECT_NE(record.find("\"preview\":\"" + preview + "\"}"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(preview));
  }
}

}  // namespace
}  // namespace mk
