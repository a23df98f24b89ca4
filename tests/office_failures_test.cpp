// The built mk with the real office suite when things go wrong: an engine
// that cannot start, documents the office cannot load, an engine killed in
// the middle of a conversion, by a signal or for lack of memory.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/memory_group-posix.h"
#include "tests/office_test.h"

namespace mk::testing {
namespace {

TEST_F(OfficeTest, AnEngineThatCannotStartEndsConnectWithItsErrorText) {
  std::string source = CopySample("Readme.txt", dir_.path());
  // The status text as the failure line prints it, then why in English.
  const struct {
    const char* program;
    const char* why;
  } kPrograms[] = {
      {"/bin/false", "the office program /bin/false ended before it answered, with exit code 1"},
      {"/no/such/program",
       "cannot start the office program /no/such/program: No such file or directory"},
  };
  for (const auto& c : kPrograms) {
    SCOPED_TRACE(c.program);
    auto start = std::chrono::steady_clock::now();
    ChildResult result =
        RunMk({source}, MK_ENGINE_SEAM_EXE_PATH, {{"MK_TEST_ENGINE_PROGRAM", c.program}});
    EXPECT_EQ(result.out, Header() + "Convert " + source + " to PDF...failed.\r\n" +
                              "Error: Fehler bei der Serverausführung, ClassID: "
                              "{DC6F290F-60A5-4558-ABDB-79029FA613A8}\r\n" + c.why + "\r\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  }
  EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"Readme.txt"});
}

TEST_F(OfficeTest, DocumentsTheOfficeCannotReadDoNotStopABatch) {
  std::string in = dir_.MakeFolder("in");
  dir_.WriteFile("in/corrupt.xlsx", std::string("PK\3\4 not a zip archive"));
  dir_.WriteFile("in/empty.docx", "");
  dir_.WriteFile("in/good.txt", "Good text\n");
  std::vector<std::string> sources = FolderEntries(in);

  ChildResult result = RunMk({in + "/*.*"});

  std::string expected = Header();
  for (const auto& name : sources) {
    std::string path = in + "/" + name;
    if (name == "corrupt.xlsx") {
      expected += "Convert " + path + " to PDF...failed.\r\nError: The document " + path +
                  " is damaged or not a document of the type its name says\r\n\r\n";
    } else if (name == "empty.docx") {
      expected += "Convert " + path + " to PDF...failed.\r\nError: The document " + path +
                  " is empty\r\n\r\n";
    } else {
      expected += Done(path);
    }
  }
  EXPECT_EQ(result.out, expected);
  EXPECT_NE(PdfText(in + "/good.pdf").find("Good text"), std::string::npos);
}

/// The engine processes of pid, once there are some.
std::vector<pid_t> AwaitEngine(pid_t pid) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::vector<pid_t> engines;
  while ((engines = EngineProcesses(pid)).size() < 2 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return engines;
}

TEST_F(OfficeTest, AnEngineKilledDuringAConversionIsReplacedAndTheDocumentTriedAgain) {
  std::string in = dir_.MakeFolder("in");
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    dir_.WriteFile(std::string("in/") + name, std::string("Small text ") + name + "\n");
  }
  std::vector<std::string> sources = FolderEntries(in);
  // The first document the batch meets is long enough to be killed in.
  std::string big;
  for (int i = 0; i < 120000; ++i) big += "A line of a long text that takes the office a while.\n";
  dir_.WriteFile("in/" + sources[0], big);

  ChildOptions options;
  options.args = {in + "/*.txt"};
  options.env = {{"XDG_CONFIG_HOME", settings_dir_.path()}, {"TMPDIR", temp_dir_}};
  options.working_dir = work_dir_;
  auto child = Child::Start(BuiltMkPath(), options);
  ASSERT_TRUE(child->WaitForOutput(sources[0] + " to PDF", std::chrono::seconds(60)));
  ASSERT_FALSE(AwaitEngine(child->pid()).empty());
  // Past the engine's start, into the load or the store of the long text.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ASSERT_EQ(child->OutputSoFar().find("...done."), std::string::npos)
      << "the document was too quick";
  // Whatever runs now: the launcher may have restarted the engine meanwhile.
  for (pid_t pid : EngineProcesses(child->pid())) kill(pid, SIGKILL);
  ChildResult result = child->Wait();

  // The death was not the document's doing: it converts on a fresh engine,
  // and its lines tell only that.
  std::string expected = Header();
  for (size_t i = 0; i < sources.size(); ++i) expected += Done(in + "/" + sources[i]);
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(EngineProcesses(child->pid()).empty());
  EXPECT_TRUE(FolderEntries(temp_dir_).empty()) << "mk left temporary files behind";
  for (size_t i = 1; i < sources.size(); ++i) {
    std::string pdf = in + "/" + sources[i].substr(0, 1) + ".pdf";
    EXPECT_NE(PdfText(pdf).find("Small text"), std::string::npos) << pdf;
  }
  EXPECT_GE(PdfPages(in + "/" + sources[0].substr(0, 1) + ".pdf"), 100);
}

TEST_F(OfficeTest, AnEngineThatDiesOnBothTriesIsToldInEnglishBesideTheErrorText) {
  std::string big;
  for (int i = 0; i < 120000; ++i) big += "A line of a long text that takes the office a while.\n";
  const std::string source = dir_.WriteFile("long.txt", big);
  const std::string report = dir_.path() + "/report.jsonl";

  auto child = StartMk({"--report=" + report, source});
  ASSERT_TRUE(child->WaitForOutput(source + " to PDF", std::chrono::seconds(60)));
  // Kills the engine of each try once it is well into the document.
  std::vector<pid_t> killed;
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    std::vector<pid_t> engines;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      engines.clear();
      for (pid_t pid : EngineProcesses(child->pid())) {
        if (std::find(killed.begin(), killed.end(), pid) == killed.end()) engines.push_back(pid);
      }
    } while (engines.size() < 2 && std::chrono::steady_clock::now() < end);
    ASSERT_GE(engines.size(), 2u) << "no engine for the try";
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_EQ(child->OutputSoFar().find("...done."), std::string::npos)
        << "the document was too quick";
    for (pid_t pid : EngineProcesses(child->pid())) {
      kill(pid, SIGKILL);
      killed.push_back(pid);
    }
  }
  ChildResult result = child->Wait();

  // The error text stays as the automation layer gives it; the line after it
  // says what happened.
  const std::string died =
      "The office engine died while it converted the document, on a second try with a fresh "
      "engine too.";
  EXPECT_EQ(result.out, Header() + "Convert " + source +
                            " to PDF...failed.\r\nError: Das aufgerufene Objekt wurde von den "
                            "Clients getrennt\r\n" +
                            died + "\r\n");
  const std::string record = ReadFileBytes(report);
  const nlohmann::json line = nlohmann::json::parse(record.substr(0, record.find('\n')));
  EXPECT_EQ(line["cause"], "crash");
  EXPECT_EQ(line["attempts"], 2);
  EXPECT_EQ(line["message"],
            "Error: Das aufgerufene Objekt wurde von den Clients getrennt\n" + died);
  EXPECT_TRUE(EngineProcesses(child->pid()).empty());
}

TEST_F(OfficeTest, AnEngineTheSystemKillsForLackOfMemoryIsToldAsSuch) {
  std::string reason;
  std::unique_ptr<MemoryGroup> group = MemoryGroup::Make(&reason);
  if (!group) GTEST_SKIP() << "no memory group for the test: " << reason;
  std::string big;
  for (int i = 0; i < 120000; ++i) big += "A line of a long text that takes the office a while.\n";
  const std::string source = dir_.WriteFile("long.txt", big);
  const std::string report = dir_ / "record.jsonl";

  auto mk = StartMk(group->CommandIn(BuiltMkPath(), {"--report=" + report, source}), "/bin/sh");
  ASSERT_TRUE(mk->WaitForOutput(Progress(source), std::chrono::seconds(60)));
  ASSERT_FALSE(AwaitEngine(mk->pid()).empty());
  // Past the engine's start, into the load of the long text: from now on the
  // group may hold little more than it holds.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ASSERT_EQ(mk->OutputSoFar().find("...done."), std::string::npos) << "the document was too quick";
  bool limited = false;
  for (int tries = 0; !limited && tries < 50; ++tries) {
    limited = group->SetLimit(group->Usage() + (int64_t{16} << 20), &reason);
  }
  ASSERT_TRUE(limited) << reason;
  ChildResult result = mk->Wait();

  ASSERT_GE(group->Kills(), 1) << "the system killed nothing";
  // The document's failure line, then why in English; the document was
  // tried once more on a fresh engine, which the limit did not let through.
  const std::string failed = Header() + Progress(source) + "...failed.\r\nError: ";
  const std::string memory =
      "The system killed the office engine for lack of memory: fewer engines (Engines= in the "
      "settings file) or more memory for mk may help.";
  EXPECT_EQ(result.out.substr(0, failed.size()), failed) << result.out;
  ASSERT_GT(result.out.size(), memory.size() + 4);
  EXPECT_EQ(result.out.substr(result.out.size() - memory.size() - 4), "\r\n" + memory + "\r\n")
      << result.out;
  // How the run ends depends on where the engine died: a document that it
  // left loaded makes the clean-up's own calls fail, which ends the run
  // with an error, as with any engine that is gone.
  const std::string line = ReadFileBytes(report);
  const nlohmann::json record = nlohmann::json::parse(line.substr(0, line.find('\n')));
  EXPECT_EQ(record["status"], "failed");
  EXPECT_EQ(record["cause"], "memory");
  EXPECT_EQ(record["attempts"], 2);
  const std::string message = record["message"];
  EXPECT_EQ(message.substr(message.find('\n') + 1), memory);
  EXPECT_TRUE(EngineProcesses(mk->pid()).empty());
}

TEST_F(OfficeTest, AnErrorThatEscapesTheRunAfterAFailedDocumentLeavesNoEngine) {
  std::string in = dir_.MakeFolder("in");
  dir_.WriteFile("in/a.xlsx", "");
  dir_.WriteFile("in/b.xlsx", "");
  std::vector<std::string> sources = FolderEntries(in);
  // The first document fails to load and leaves its engine up; the settings
  // then turn bad, so that the next document's read ends the run.
  dir_.WriteFile("in/" + sources[0], "PK\3\4 not a zip archive");
  CopySample("Budget.xlsx", in, sources[1]);
  // One engine: the second document's settings are read only once the first
  // has failed.
  SetSettings("[MORVIK_SETTINGS]\nActivateTimeout=True\nTimeout=600000\nEngines=1\n");

  ChildOptions options;
  options.args = {in + "/*.xlsx"};
  options.env = {{"XDG_CONFIG_HOME", settings_dir_.path()}, {"TMPDIR", temp_dir_}};
  options.working_dir = work_dir_;
  auto child = Child::Start(BuiltMkPath(), options);
  ASSERT_TRUE(child->WaitForOutput(sources[0] + " to PDF", std::chrono::seconds(60)));
  SetSettings("[MORVIK_SETTINGS]\nActivateTimeout=maybe\n");
  ChildResult result = child->Wait();

  std::string first = in + "/" + sources[0];
  EXPECT_EQ(result.out, Header() + "Convert " + first +
                            " to PDF...failed.\r\nError: The document " + first +
                            " is damaged or not a document of the type its name says\r\n\r\n");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("'maybe'"), std::string::npos) << result.err;
  EXPECT_TRUE(EngineProcesses(child->pid()).empty());
  EXPECT_TRUE(FolderEntries(temp_dir_).empty()) << "mk left temporary files behind";
}

}  // namespace
}  // namespace mk::testing
