// The built mk with several office engines in one batch: the same lines, the
// same PDF names and pages as one engine; a time-out, an interrupt and a kill
// that leave exactly what was printed; Auto inside a memory group. (An
// engine's death under a document, tried again on a fresh one, is
// office_failures_test.cpp's.)
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/machine.h"
#include "testing/memory_group-posix.h"
#include "tests/office_test.h"

namespace mk::testing {
namespace {

using Clock = std::chrono::steady_clock;

void WriteEmpty(const std::string& path) { std::ofstream file(path); }

/// The office's engine processes (not their launchers) among processes.
int CountEngines(const std::vector<pid_t>& processes) {
  int engines = 0;
  for (pid_t process : processes) {
    if (ReadFileBytes("/proc/" + std::to_string(process) + "/comm") == "soffice.bin\n") ++engines;
  }
  return engines;
}

/// Waits, ten seconds at most, until folder is empty (a guard clears what
/// a process left a moment after it ends); whether it is.
bool AwaitEmptyFolder(const std::string& folder) {
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (!FolderEntries(folder).empty() && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return FolderEntries(folder).empty();
}

/// Counts, while it lives, the most engines that mk runs at one moment.
class EngineCounter {
 public:
  explicit EngineCounter(pid_t mk)
      : thread_([this, mk] {
          while (!stop_) {
            peak_ = std::max(peak_.load(), CountEngines(EngineProcesses(mk)));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  ~EngineCounter() { Stop(); }
  int Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return peak_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> peak_{0};
  std::thread thread_;
};

/// The PDFs of a folder, by name, with their pages; and whatever else is
/// there that is no source.
std::map<std::string, int> Pdfs(const std::string& folder) {
  std::map<std::string, int> pdfs;
  for (const std::string& name : FolderEntries(folder)) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0) {
      pdfs[name] = PdfPages(folder + "/" + name);
    }
  }
  return pdfs;
}

class EnginesOfficeTest : public OfficeTest {
 protected:
  /// A text document of numbered lines: a thousand make some 30 pages.
  std::string WriteText(const std::string& folder, const std::string& name, int lines) {
    std::ofstream file(folder + "/" + name);
    for (int i = 0; i < lines; ++i) {
      file << name << " line " << i << ": the quick brown fox jumps over the lazy dog.\n";
    }
    return folder + "/" + name;
  }

  void ExpectNoEngineLeft() {
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (!EngineProcesses(pid_).empty() && Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(EngineProcesses(pid_).empty()) << "engines of mk outlived it";
    for (pid_t engine : EngineProcesses(pid_)) kill(engine, SIGKILL);
  }

  /// The destination holds exactly the PDFs whose "...done." was printed,
  /// and nothing of mk's own: no claim, no temporary file.
  void ExpectPrintedPdfsOnly(const std::string& out, const std::string& in,
                             const std::string& destination) {
    std::set<std::string> printed;
    for (const std::string& name : FolderEntries(in)) {
      if (out.find(Done(in + "/" + name)) != std::string::npos) {
        printed.insert(name.substr(0, name.rfind('.')) + ".pdf");
      }
    }
    std::set<std::string> there;
    for (const std::string& name : FolderEntries(destination)) there.insert(name);
    EXPECT_EQ(there, printed) << out;
  }

  std::string in_ = dir_.MakeFolder("in");
};

TEST_F(EnginesOfficeTest, ThreeEnginesGiveTheLinesNamesAndPagesOfOne) {
  // Same-stem pairs whose document that fails may come first in the folder's
  // order: its name must go to the other.
  for (const char* sample : {"Report.docx", "Budget.xlsx", "Pitch.pptx", "Notes.odt", "Letter.rtf",
                             "Minutes.doc", "Sales.xls", "Readme.txt", "Plan.odg", "Logo.png"}) {
    CopySample(sample, in_);
  }
  CopySample("Report.docx", in_, "memo.docx");
  WriteEmpty(in_ + "/memo.doc");
  CopySample("Notes.odt", in_, "note.odt");
  WriteEmpty(in_ + "/note.docx");
  CopySample("Letter.rtf", in_, "Letter.doc");
  WriteText(in_, "long.txt", 3000);
  const std::string one = dir_.MakeFolder("one");
  const std::string three = dir_.MakeFolder("three");

  SetSettings(Settings("ActivateTimeout=True\nTimeout=120000\nEngines=1\n"));
  ChildResult with_one = RunMk({in_ + "/*.*", one});
  SetSettings(Settings("ActivateTimeout=True\nTimeout=120000\nEngines=3\n"));
  auto mk = StartMk({in_ + "/*.*", three});
  EngineCounter counter(mk->pid());
  ChildResult with_three = mk->Wait();
  const int peak = counter.Stop();

  std::string expected = with_one.out;
  for (size_t at = expected.find(one); at != std::string::npos; at = expected.find(one, at)) {
    expected.replace(at, one.size(), three);
  }
  EXPECT_EQ(with_three.out, expected);
  EXPECT_EQ(with_three.exit_code, 0);
  EXPECT_EQ(with_three.err, "");
  EXPECT_EQ(Pdfs(three), Pdfs(one));
  EXPECT_GE(Pdfs(one).size(), 12u) << with_one.out;
  // One engine and its spare make two.
  EXPECT_GE(peak, 3) << "the documents did not convert side by side";
  ExpectNoEngineLeft();
}

TEST_F(EnginesOfficeTest, AutoStartsNoMoreEnginesThanItsMemoryGroupBears) {
  if (platform::UsableCores() < 2 || platform::AvailableMemoryBytes() < (int64_t{2} << 30)) {
    GTEST_SKIP() << "Auto starts one engine on this machine in any group";
  }
  std::string reason;
  std::unique_ptr<MemoryGroup> group = MemoryGroup::Make(&reason);
  if (!group) GTEST_SKIP() << "no memory group for the test: " << reason;
  // Room for one engine at its peak, not for two.
  ASSERT_TRUE(group->SetLimit(int64_t{3} << 29, &reason)) << reason;
  for (int i = 0; i < 4; ++i) WriteText(in_, "doc" + std::to_string(i) + ".txt", 300);
  SetSettings(Settings("ActivateTimeout=False\nEngines=Auto\n"));

  auto mk = StartMk(group->CommandIn(BuiltMkPath(), {in_ + "/*.txt"}), "/bin/sh");
  // Engines side by side all start at once; one engine gets a spare only
  // from its second document on.
  int first_engines = 0;
  const auto end = Clock::now() + std::chrono::seconds(120);
  while (mk->OutputSoFar().find("...done.") == std::string::npos && Clock::now() < end) {
    first_engines = std::max(first_engines, CountEngines(EngineProcesses(mk->pid())));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ChildResult result = mk->Wait();

  EXPECT_EQ(first_engines, 1);
  std::string expected = Header();
  for (const std::string& name : FolderEntries(in_)) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0) {
      expected += Done(in_ + "/" + name);
    }
  }
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(group->Kills(), 0);
  ExpectNoEngineLeft();
}

TEST_F(EnginesOfficeTest, AnEngineThatHasNoDocumentLeftEndsBeforeTheBatch) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) WriteText(in_, name, 20);
  // The last in the folder's order takes some 1800 pages: its engine
  // converts long after the other has served its last document.
  const std::vector<std::string> names = FolderEntries(in_);
  const std::string last = WriteText(in_, names[2], 60000);
  SetSettings(Settings("ActivateTimeout=False\nEngines=2\n"));

  auto mk = StartMk({in_ + "/*.txt"});
  ASSERT_TRUE(mk->WaitForOutput(Done(in_ + "/" + names[1]), std::chrono::seconds(120)));
  // The last document is in turn: the engine that served the other document
  // has nothing left, and ends while it converts.
  int engines = CountEngines(EngineProcesses(mk->pid()));
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (engines > 1 && mk->OutputSoFar().find(Done(last)) == std::string::npos &&
         Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    engines = CountEngines(EngineProcesses(mk->pid()));
  }
  const bool last_converting = mk->OutputSoFar().find(Done(last)) == std::string::npos;
  ChildResult result = mk->Wait();

  EXPECT_EQ(engines, 1);
  EXPECT_TRUE(last_converting) << "the last document was done before the idle engine ended";
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out,
            Header() + Done(in_ + "/" + names[0]) + Done(in_ + "/" + names[1]) + Done(last));
  ExpectNoEngineLeft();
}

TEST_F(EnginesOfficeTest, ATimeOutAmongQuickDocumentsLeavesWhatWasPrinted) {
  const std::string out = dir_.MakeFolder("out");
  for (int i = 0; i < 6; ++i) WriteText(in_, "quick" + std::to_string(i) + ".txt", 20);
  // Some 4500 pages: far longer than the time-out, also on a quick machine.
  const std::string slow = WriteText(in_, "slow.txt", 150000);
  for (int i = 6; i < 10; ++i) WriteText(in_, "quick" + std::to_string(i) + ".txt", 20);
  SetSettings(Settings("ActivateTimeout=True\nTimeout=6000\nEngines=3\n"));

  ChildResult result = StartMk({in_ + "/*.txt", out})->Wait();

  EXPECT_EQ(result.exit_code, 0);
  // Every document before the slow one in the folder's order is done, then
  // the run ends at the slow one.
  std::string expected = Header({"Destination for PDFs: " + out + "/"});
  for (const std::string& name : FolderEntries(in_)) {
    if (in_ + "/" + name == slow) break;
    expected += Done(in_ + "/" + name);
  }
  expected += Progress(slow) + kFired;
  EXPECT_EQ(result.out, expected);
  ExpectPrintedPdfsOnly(result.out, in_, out);
  ExpectNoEngineLeft();
}

TEST_F(EnginesOfficeTest, AnInterruptLeavesWhatWasPrinted) {
  const std::string out = dir_.MakeFolder("out");
  for (int i = 0; i < 12; ++i) WriteText(in_, "doc" + std::to_string(i) + ".txt", 600);
  SetSettings(Settings("ActivateTimeout=False\nEngines=3\n"));

  auto mk = StartMk({in_ + "/*.txt", out});
  // Some documents are done and others converting.
  const std::vector<std::string> names = FolderEntries(in_);
  ASSERT_TRUE(mk->WaitForOutput(Done(in_ + "/" + names[2]), std::chrono::seconds(120)));
  mk->Signal(SIGINT);
  ChildResult result = mk->Wait();

  EXPECT_EQ(result.exit_code, 0);
  ASSERT_GE(result.out.size(), kAborted.size());
  EXPECT_EQ(result.out.substr(result.out.size() - kAborted.size()), kAborted);
  ExpectPrintedPdfsOnly(result.out, in_, out);
  ExpectNoEngineLeft();
  // What the engines leave goes with them: the guard of the run removes it.
  EXPECT_TRUE(AwaitEmptyFolder(temp_dir_)) << "mk left temporary files behind";
}

TEST_F(EnginesOfficeTest, AKilledMkWithThreeEnginesLeavesNone) {
  for (int i = 0; i < 9; ++i) WriteText(in_, "doc" + std::to_string(i) + ".txt", 3000);
  SetSettings(Settings("ActivateTimeout=False\nEngines=3\n"));

  auto mk = StartMk({in_ + "/*.txt"});
  const auto end = Clock::now() + std::chrono::seconds(60);
  while (CountEngines(EngineProcesses(mk->pid())) < 3 && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GE(CountEngines(EngineProcesses(mk->pid())), 3);
  const std::vector<pid_t> engines = EngineProcesses(mk->pid());
  mk->Signal(SIGKILL);
  mk->Wait();

  const auto gone_by = Clock::now() + std::chrono::seconds(5);
  auto alive = [&] {
    int count = 0;
    for (pid_t engine : engines) {
      const std::string stat = ReadFileBytes("/proc/" + std::to_string(engine) + "/stat");
      if (!stat.empty() && stat.find(") Z") == std::string::npos) ++count;
    }
    return count;
  };
  while (alive() > 0 && Clock::now() < gone_by) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(alive(), 0) << "engines outlived a killed mk";
  for (pid_t engine : engines) kill(engine, SIGKILL);
}

/// The record of a run, line by line, without what differs between two runs
/// of the same documents (the seconds) and with folder named "OUT".
std::vector<nlohmann::json> RecordLines(const std::string& path, const std::string& folder) {
  std::vector<nlohmann::json> lines;
  std::string text = ReadFileBytes(path);
  for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at)) {
    text.replace(at, folder.size(), "OUT");
  }
  for (const std::string& line : LinesStartingWith(text, "{")) {
    nlohmann::json object = nlohmann::json::parse("{" + line);
    object.erase("seconds");
    if (object.contains("run")) object["run"].erase("seconds");
    lines.push_back(object);
  }
  return lines;
}

/// The user's engine service (mk --serve) in a runtime folder of the test's
/// own, with a settings file of its own; and calls that find it there.
class ServiceOfficeTest : public EnginesOfficeTest {
 protected:
  ServiceOfficeTest() { chmod(runtime_.path().c_str(), 0700); }

  std::unique_ptr<Child> StartService(const std::string& morvik_settings) {
    service_settings_.WriteFile("MorvikMaker/mk.ini", Settings(morvik_settings));
    ChildOptions options;
    options.args = {"--serve"};
    options.env = {{"XDG_CONFIG_HOME", service_settings_.path()},
                   {"XDG_RUNTIME_DIR", runtime_.path()},
                   {"TMPDIR", service_temp_}};
    options.timeout = std::chrono::seconds(600);
    auto service = Child::Start(BuiltMkPath(), options);
    EXPECT_TRUE(service->WaitForOutput("Listening at " + runtime_.path() + "/mk/service\n",
                                       std::chrono::seconds(60)));
    return service;
  }

  /// Starts a call that finds the service (unless own says otherwise).
  std::unique_ptr<Child> StartCall(std::vector<std::string> args, bool own = false) {
    std::vector<std::pair<std::string, std::string>> env = {{"XDG_RUNTIME_DIR", runtime_.path()}};
    if (own) env.emplace_back("MK_OWN_ENGINES", "1");
    return StartMk(std::move(args), BuiltMkPath(), std::move(env));
  }

  /// Ends the service as an operator does; none of its engines is left,
  /// nor anything of theirs in its temporary folder (or the sockets listed
  /// there) once its guard is done.
  ChildResult EndService(std::unique_ptr<Child> service) {
    const pid_t pid = service->pid();
    service->Signal(SIGTERM);
    ChildResult result = service->Wait();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.err.find("mk: the service ends\n"), std::string::npos) << result.err;
    ExpectNoEngineOf(pid);
    EXPECT_TRUE(AwaitEmptyFolder(service_temp_)) << "the service left temporary files";
    return result;
  }

  void ExpectNoEngineOf(pid_t pid) {
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (!EngineProcesses(pid).empty() && Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(EngineProcesses(pid).empty()) << "engines of the service outlived it";
    for (pid_t engine : EngineProcesses(pid)) kill(engine, SIGKILL);
  }

  /// What a call prints for the documents of folder, all done.
  std::string AllDone(const std::string& folder, const std::string& destination) {
    std::string expected = Header({"Destination for PDFs: " + destination + "/"});
    for (const std::string& name : FolderEntries(folder)) expected += Done(folder + "/" + name);
    return expected;
  }

  /// The process of the service that answers at the user's socket, once
  /// one does within patience; -1 when none does.
  pid_t ServicePid(std::chrono::seconds patience) {
    const std::string socket_path = runtime_.path() + "/mk/service";
    const auto end = Clock::now() + patience;
    do {
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address = {};
      address.sun_family = AF_UNIX;
      socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
      ucred peer = {};
      socklen_t size = sizeof peer;
      const bool answered =
          connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
      close(fd);
      if (answered) return peer.pid;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < end);
    return -1;
  }

  /// The services that calls started for the test's user: processes with
  /// an idle time and the test's runtime folder, neither an engine nor the
  /// guard of another.
  std::vector<pid_t> Services() {
    auto is_service = [this](pid_t process) {
      return !EnvironmentOf(process, "MK_SERVICE_IDLE_SECONDS").empty() &&
             EnvironmentOf(process, "XDG_RUNTIME_DIR") == runtime_.path() &&
             EnvironmentOf(process, "MK_ENGINE").empty() &&
             ReadFileBytes("/proc/" + std::to_string(process) + "/stat").find(" Z ") ==
                 std::string::npos;
    };
    std::vector<pid_t> found;
    for (const std::string& name : FolderEntries("/proc")) {
      const pid_t process = atoi(name.c_str());
      if (process <= 0 || !is_service(process)) continue;
      const std::string stat = ReadFileBytes("/proc/" + name + "/stat");
      const size_t after_name = stat.rfind(')');
      pid_t parent = 0;
      if (after_name != std::string::npos) sscanf(stat.c_str() + after_name + 2, "%*c %d", &parent);
      if (!is_service(parent)) found.push_back(process);
    }
    return found;
  }

  TempDir runtime_;
  TempDir service_settings_;
  std::string service_temp_ = service_settings_.MakeFolder("temp");
};

TEST_F(ServiceOfficeTest, AMixedBatchPrintsNamesAndRecordsTheSameOnTheServiceAsOnItsOwn) {
  for (const char* sample : {"Report.docx", "Budget.xlsx", "Pitch.pptx", "Notes.odt", "Letter.rtf",
                             "Minutes.doc", "Plan.odg", "Logo.png"}) {
    CopySample(sample, in_);
  }
  CopySample("Report.docx", in_, "memo.docx");
  WriteEmpty(in_ + "/memo.doc");
  CopySample("Letter.rtf", in_, "Letter.doc");
  SetSettings(Settings("ActivateTimeout=True\nTimeout=120000\nEngines=2\n"));
  auto service = StartService("Engines=2\n");
  const std::string served = dir_.MakeFolder("served");
  const std::string own = dir_.MakeFolder("own");

  auto call = StartCall({"--report=" + dir_ / "served.jsonl", in_ + "/*.*", served});
  EngineCounter counter(call->pid());
  ChildResult on_service = call->Wait();
  EXPECT_EQ(counter.Stop(), 0) << "the call started engines of its own";
  ChildResult on_its_own =
      StartCall({"--report=" + dir_ / "own.jsonl", in_ + "/*.*", own}, /*own=*/true)->Wait();

  std::string expected = on_its_own.out;
  for (size_t at = expected.find(own); at != std::string::npos; at = expected.find(own, at)) {
    expected.replace(at, own.size(), served);
  }
  EXPECT_EQ(on_service.out, expected);
  EXPECT_EQ(on_service.err, on_its_own.err);
  EXPECT_EQ(on_service.exit_code, 0);
  EXPECT_EQ(Pdfs(served), Pdfs(own));
  EXPECT_GE(Pdfs(served).size(), 9u) << on_service.out;
  EXPECT_EQ(RecordLines(dir_ / "served.jsonl", served), RecordLines(dir_ / "own.jsonl", own));
  EXPECT_TRUE(FolderEntries(temp_dir_).empty()) << "a call left temporary files behind";
  EndService(std::move(service));
}

TEST_F(ServiceOfficeTest, CallsAtOnceTakeTurnsOnAOneEngineService) {
  // Three calls that each ask for two engines, on a service that allows
  // one: a document of each in turn, never more than the service's engine
  // (and the spare that replaces it).
  auto service = StartService("Engines=1\n");
  SetSettings(Settings("ActivateTimeout=False\nEngines=2\n"));
  std::vector<std::string> ins, outs;
  std::vector<std::unique_ptr<Child>> calls;
  for (int c = 0; c < 3; ++c) {
    ins.push_back(dir_.MakeFolder("in" + std::to_string(c)));
    outs.push_back(dir_.MakeFolder("out" + std::to_string(c)));
    for (int i = 0; i < 6; ++i) WriteText(ins[c], "doc" + std::to_string(i) + ".txt", 300);
  }
  EngineCounter engines(service->pid());
  for (int c = 0; c < 3; ++c) calls.push_back(StartCall({ins[c] + "/*.txt", outs[c]}));
  // When the first call has all its documents, the others have some.
  int others_when_first_ended = -1;
  for (const auto end = Clock::now() + std::chrono::seconds(240); Clock::now() < end;) {
    std::vector<size_t> done;
    for (const auto& call : calls) done.push_back(Count(call->OutputSoFar(), "...done."));
    const auto most = std::max_element(done.begin(), done.end());
    if (*most == 6) {
      others_when_first_ended = 0;
      for (size_t count : done) others_when_first_ended += static_cast<int>(count);
      others_when_first_ended -= 6;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (int c = 0; c < 3; ++c) {
    ChildResult result = calls[c]->Wait();
    EXPECT_EQ(result.out, AllDone(ins[c], outs[c]));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(Pdfs(outs[c]).size(), 6u);
  }
  EXPECT_GE(others_when_first_ended, 2) << "one call's batch went before the others' documents";
  EXPECT_LE(engines.Stop(), 2) << "the service ran more engines than its settings allow";
  EndService(std::move(service));
}

TEST_F(ServiceOfficeTest, ATimeOutCountsFromWhenTheServiceLendsTheDocumentAnEngine) {
  // The service's one engine is busy with another call's long document: the
  // quick documents wait their turn, and their time-out does not run
  // meanwhile.
  auto service = StartService("Engines=1\n");
  const std::string long_in = dir_.MakeFolder("long_in"), long_out = dir_.MakeFolder("long_out");
  const std::string out = dir_.MakeFolder("out");
  WriteText(long_in, "long.txt", 40000);
  for (int i = 0; i < 2; ++i) WriteText(in_, "quick" + std::to_string(i) + ".txt", 20);
  SetSettings(Settings("ActivateTimeout=False\nEngines=1\n"));
  auto busy = StartCall({long_in + "/*.txt", long_out});
  ASSERT_TRUE(busy->WaitForOutput(Progress(long_in + "/long.txt"), std::chrono::seconds(60)));
  SetSettings(Settings("ActivateTimeout=True\nTimeout=3000\nEngines=1\n"));

  const auto start = Clock::now();
  ChildResult quick = StartCall({in_ + "/*.txt", out})->Wait();
  const auto waited = Clock::now() - start;
  ChildResult long_result = busy->Wait();

  EXPECT_EQ(quick.out, AllDone(in_, out));
  EXPECT_EQ(long_result.out, AllDone(long_in, long_out));
  EndService(std::move(service));
  if (waited < std::chrono::seconds(3)) {
    GTEST_SKIP() << "the long document did not keep the engine longer than the time-out";
  }
}

TEST_F(ServiceOfficeTest, ACallCutShortStopsOnlyItsOwnDocumentsEngine) {
  // Two engines: one call's cut leaves the other's documents converting.
  const struct {
    const char* what;
    std::string morvik_settings;
    int signal;  // 0: the time-out cuts the call
  } kCases[] = {
      {"killed", "ActivateTimeout=False\nEngines=1\n", SIGKILL},
      {"interrupted", "ActivateTimeout=False\nEngines=1\n", SIGINT},
      {"timed out", "ActivateTimeout=True\nTimeout=4000\nEngines=1\n", 0},
  };
  auto service = StartService("Engines=2\n");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir work;
    const std::string cut_in = work.MakeFolder("cut_in"), cut_out = work.MakeFolder("cut_out");
    const std::string other_in = work.MakeFolder("in"), other_out = work.MakeFolder("out");
    WriteText(cut_in, "a.txt", 20);
    // Some 4500 pages: far longer than the time-out.
    WriteText(cut_in, "b.txt", 150000);
    for (int i = 0; i < 8; ++i) WriteText(other_in, "doc" + std::to_string(i) + ".txt", 200);
    SetSettings(Settings(c.morvik_settings));

    auto cut = StartCall({cut_in + "/*.txt", cut_out});
    ASSERT_TRUE(cut->WaitForOutput(Progress(cut_in + "/b.txt"), std::chrono::seconds(120)));
    auto other = StartCall({other_in + "/*.txt", other_out});
    if (c.signal != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      cut->Signal(c.signal);
    }
    ChildResult cut_result = cut->Wait();
    ChildResult other_result = other->Wait();

    EXPECT_EQ(other_result.out, AllDone(other_in, other_out));
    EXPECT_EQ(other_result.exit_code, 0);
    if (c.signal != SIGKILL) {
      const std::string& last = c.signal == 0 ? kFired : kAborted;
      ASSERT_GE(cut_result.out.size(), last.size()) << cut_result.out;
      EXPECT_EQ(cut_result.out.substr(cut_result.out.size() - last.size()), last);
    }
    ExpectPrintedPdfsOnly(cut_result.out, cut_in, cut_out);
    // The service stopped the engine of the cut document; the next call
    // finds a fresh one and its own run folder sweeps what the cut one left.
    ChildResult next = StartCall({cut_in + "/a.txt", other_out})->Wait();
    EXPECT_EQ(next.out.find("...done."), next.out.rfind("...done.")) << next.out;
    EXPECT_NE(next.out.find("...done."), std::string::npos) << next.out;
    EXPECT_TRUE(FolderEntries(temp_dir_).empty()) << "a cut call's staged files were left";
    ExpectPrintedPdfsOnly(cut_result.out, cut_in, cut_out);
  }
  EXPECT_LE(CountEngines(EngineProcesses(service->pid())), 3);
  EndService(std::move(service));
}

TEST_F(ServiceOfficeTest, WhenTheServiceIsKilledEachCallFinishesOnEnginesOfItsOwn) {
  auto service = StartService("Engines=1\n");
  const pid_t service_pid = service->pid();
  const std::string out = dir_.MakeFolder("out");
  for (int i = 0; i < 6; ++i) WriteText(in_, "doc" + std::to_string(i) + ".txt", 600);
  SetSettings(Settings("ActivateTimeout=False\nEngines=1\n"));

  auto call = StartCall({in_ + "/*.txt", out});
  const std::vector<std::string> names = FolderEntries(in_);
  ASSERT_TRUE(call->WaitForOutput(Done(in_ + "/" + names[0]), std::chrono::seconds(120)));
  service->Signal(SIGKILL);
  service->Wait();
  ChildResult result = call->Wait();

  EXPECT_EQ(result.out, AllDone(in_, out));
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(Pdfs(out).size(), 6u);
  ExpectNoEngineOf(service_pid);
  // The socket it left costs a later call one refused connect; the next
  // service takes its place.
  ChildResult later = StartCall({in_ + "/" + names[0], out})->Wait();
  EXPECT_NE(later.out.find("...done."), std::string::npos) << later.out;
  EndService(StartService("Engines=1\n"));
}

TEST_F(ServiceOfficeTest, TheServiceSaysWhyItReplacesAnEngine) {
  auto service = StartService("Engines=1\n");
  const pid_t service_pid = service->pid();
  SetSettings(Settings("ActivateTimeout=False\nEngines=1\n"));
  // An engine serves 50 documents.
  const std::string many = dir_.MakeFolder("many");
  for (int i = 0; i < 51; ++i) WriteText(many, "doc" + std::to_string(i) + ".txt", 5);
  EXPECT_EQ(StartCall({many + "/*.txt"})->Wait().exit_code, 0);
  // An engine dies under a document, which is tried once more.
  const std::string slow = WriteText(in_, "slow.txt", 10000);
  auto call = StartCall({slow});
  ASSERT_TRUE(call->WaitForOutput(Progress(slow), std::chrono::seconds(60)));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (pid_t engine : EngineProcesses(service_pid)) {
    if (ReadFileBytes("/proc/" + std::to_string(engine) + "/comm") == "soffice.bin\n") {
      kill(engine, SIGKILL);
    }
  }
  ChildResult result = call->Wait();
  EXPECT_NE(result.out.find("...done."), std::string::npos) << result.out;

  ChildResult ended = EndService(std::move(service));
  EXPECT_EQ(Count(ended.err, "mk: an engine is replaced: it served 50 documents\n"), 1u)
      << ended.err;
  EXPECT_EQ(Count(ended.err, "mk: an engine is replaced: it ended during a document\n"), 1u)
      << ended.err;
}

TEST_F(ServiceOfficeTest, AnUnprivilegedUsersCallsConvertOnTheirOwnService) {
  // Root passes every check of modes and owners: the service's folder, its
  // privacy and the peer of each connection are tried as nobody.
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const std::string home = dir_.MakeFolder("home");
  const std::string out = dir_.MakeFolder("out");
  for (const std::string& folder :
       {settings_dir_.path(), settings_dir_ / "MorvikMaker", work_dir_, dir_.path(), in_}) {
    chmod(folder.c_str(), 0755);
  }
  for (const std::string& folder : {temp_dir_, home, out}) chmod(folder.c_str(), 01777);
  CopySample("Report.docx", in_);
  SetSettings(Settings("ActivateTimeout=False\nEngines=1\n"));
  chmod((settings_dir_ / "MorvikMaker/mk.ini").c_str(), 0644);
  auto as_nobody = [&](std::vector<std::string> args) {
    ChildOptions options;
    options.args = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", BuiltMkPath()};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.env = {
        {"XDG_CONFIG_HOME", settings_dir_.path()}, {"TMPDIR", temp_dir_}, {"HOME", home}};
    options.unset_env = {"XDG_RUNTIME_DIR"};
    options.working_dir = work_dir_;
    options.timeout = std::chrono::seconds(300);
    return Child::Start("/usr/bin/setpriv", options);
  };
  const std::string folder = temp_dir_ + "/mk-" + std::to_string(nobody->pw_uid);

  auto service = as_nobody({"--serve"});
  ASSERT_TRUE(
      service->WaitForOutput("Listening at " + folder + "/service\n", std::chrono::seconds(60)));
  struct stat st = {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody->pw_uid);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  auto call = as_nobody({in_ + "/Report.docx", out});
  EngineCounter counter(call->pid());
  ChildResult result = call->Wait();
  EXPECT_EQ(counter.Stop(), 0) << "the call started an engine of its own";
  EXPECT_EQ(result.out,
            Header({"Destination for PDFs: " + out + "/"}) + Done(in_ + "/Report.docx"));
  EXPECT_GT(PdfPages(out + "/Report.pdf"), 0);

  service->Signal(SIGTERM);
  ChildResult ended = service->Wait();
  EXPECT_EQ(ended.exit_code, 0) << ended.err;
  ExpectNoEngineOf(service->pid());
}

TEST_F(ServiceOfficeTest, CallsWhoseSettingsAskStartOneServiceThatEndsWhenNoCallComes) {
  const std::string out = dir_.MakeFolder("out");
  for (int i = 0; i < 3; ++i) WriteText(in_, "doc" + std::to_string(i) + ".txt", 20);
  SetSettings(Settings("ActivateTimeout=False\nEngines=1\nServiceIdleSeconds=8\n"));

  // Three calls at once find no service: each converts on its own engine
  // and starts one, of which one serves.
  std::vector<std::unique_ptr<Child>> calls;
  for (int i = 0; i < 3; ++i)
    calls.push_back(StartCall({in_ + "/doc" + std::to_string(i) + ".txt", out}));
  for (auto& call : calls) {
    ChildResult result = call->Wait();
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("...done."), std::string::npos) << result.out;
  }
  const pid_t service = ServicePid(std::chrono::seconds(60));
  ASSERT_GT(service, 0) << "no call started a service";
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (Services().size() > 1 && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(Services(), std::vector<pid_t>{service});

  // A later call converts on it, and starts neither an engine nor a service.
  auto call = StartCall({in_ + "/doc0.txt", dir_.MakeFolder("later")});
  EngineCounter counter(call->pid());
  ChildResult later = call->Wait();
  EXPECT_EQ(counter.Stop(), 0) << "the call started an engine of its own";
  EXPECT_NE(later.out.find("...done."), std::string::npos) << later.out;
  EXPECT_EQ(Services(), std::vector<pid_t>{service});

  // No call comes: it ends by itself, its engines and socket with it.
  const auto idle_end = Clock::now() + std::chrono::seconds(60);
  while (kill(service, 0) == 0 && Clock::now() < idle_end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(kill(service, 0), 0) << "the service outlived its idle time";
  EXPECT_LT(ServicePid(std::chrono::seconds(0)), 0);
  ExpectNoEngineOf(service);
}

}  // namespace
}  // namespace mk::testing
