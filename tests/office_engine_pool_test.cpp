// The built mk with the real office suite over batches: which engine serves
// which document, seen from outside through /proc. A clean engine serves on;
// a document that fails or crashes is followed by a fresh engine; engines
// serve a bounded number of documents; and the PDFs are those of fresh
// engines.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "office/uno/engine_limits.h"
#include "tests/office_test.h"

namespace mk::testing {
namespace {

using Clock = std::chrono::steady_clock;

/// The pipe name of an engine process.
std::string PipeOf(pid_t process) { return PipeOfEngine(process); }

/// Watches the engines of a running mk: every engine seen, and which engine
/// had each source file open. The office keeps a document's file open while
/// it loads and converts it, which tells which engine serves the document.
class EngineWatch {
 public:
  EngineWatch(pid_t mk, std::string folder)
      : mk_(mk), folder_(std::move(folder)), thread_([this] { Run(); }) {}
  ~EngineWatch() { Stop(); }

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  std::set<std::string> Engines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return engines_;
  }

  /// The engines seen with the file name of folder open.
  std::set<std::string> ServedBy(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    return served_[name];
  }

 private:
  void Run() {
    std::vector<std::pair<pid_t, std::string>> processes;
    auto listed = Clock::time_point();
    while (!stop_) {
      if (Clock::now() - listed > std::chrono::milliseconds(100)) {
        processes.clear();
        for (pid_t process : EngineProcesses(mk_)) processes.emplace_back(process, PipeOf(process));
        listed = Clock::now();
      }
      for (const auto& [process, pipe] : processes) Look(process, pipe);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  void Look(pid_t process, const std::string& pipe) {
    if (pipe.empty()) return;
    const std::string fds = "/proc/" + std::to_string(process) + "/fd";
    DIR* dir = opendir(fds.c_str());
    std::vector<std::string> open;
    while (dirent* entry = dir ? readdir(dir) : nullptr) {
      char target[4096];
      ssize_t length = readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target - 1);
      if (length <= 0) continue;
      std::string path(target, static_cast<size_t>(length));
      if (path.rfind(folder_ + "/", 0) == 0) open.push_back(path.substr(folder_.size() + 1));
    }
    if (dir) closedir(dir);
    std::lock_guard<std::mutex> lock(mutex_);
    engines_.insert(pipe);
    for (const std::string& name : open) served_[name].insert(pipe);
  }

  pid_t mk_;
  std::string folder_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::set<std::string> engines_;
  std::map<std::string, std::set<std::string>> served_;
  std::thread thread_;
};

/// The processes of mk's engine that listens on pipe.
std::vector<pid_t> ProcessesOf(pid_t mk, const std::string& pipe) {
  std::vector<pid_t> found;
  for (pid_t process : EngineProcesses(mk)) {
    if (PipeOf(process) == pipe) found.push_back(process);
  }
  return found;
}

std::string Failed(const std::string& source, const std::string& error) {
  return "Convert " + source + " to PDF...failed.\r\nError: " + error + "\r\n\r\n";
}

std::string PdfOf(const std::string& folder, const std::string& name) {
  return folder + "/" + name.substr(0, name.rfind('.')) + ".pdf";
}

class EnginePoolTest : public OfficeTest {
 protected:
  std::unique_ptr<Child> StartMk(std::vector<std::string> args) {
    ChildOptions options;
    options.args = std::move(args);
    options.env = {{"XDG_CONFIG_HOME", settings_dir_.path()}, {"TMPDIR", temp_dir_}};
    options.working_dir = work_dir_;
    options.timeout = std::chrono::seconds(500);
    auto child = Child::Start(BuiltMkPath(), options);
    pid_ = child->pid();
    return child;
  }

  /// count files in in_, in the order mk meets them.
  std::vector<std::string> MakeSources(int count, const std::string& extension) {
    for (int i = 0; i < count; ++i) {
      dir_.WriteFile("in/d" + std::to_string(i) + extension, "");
    }
    return FolderEntries(in_);
  }

  void ExpectNoEngineLeft() {
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (!EngineProcesses(pid_).empty() && Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(EngineProcesses(pid_).empty()) << "mk left an engine running";
  }

  std::string in_ = dir_.MakeFolder("in");
};

TEST_F(EnginePoolTest, AFailedOrCrashedDocumentIsFollowedByAFreshEngine) {
  enum Role { kGood, kUnreadable, kCrash };
  const Role kRoles[] = {kGood, kGood, kUnreadable, kGood, kGood, kCrash, kGood, kGood};
  const std::vector<std::string> sources = MakeSources(8, ".xlsx");
  for (size_t i = 0; i < sources.size(); ++i) {
    if (kRoles[i] == kUnreadable) {
      dir_.WriteFile("in/" + sources[i], "PK\3\4 not a zip archive");
    } else {
      CopySample("Budget.xlsx", in_, sources[i]);
    }
  }
  for (bool fresh : {false, true}) {
    SCOPED_TRACE(fresh ? "a fresh engine per document" : "clean engines serve on");
    // One engine at a time: which engine serves which document is the
    // pool's rule for one engine.
    SetSettings(std::string(kDefaultSettings) + "Engines=1\n" +
                (fresh ? "FreshEnginePerDocument=True\n" : "FreshEnginePerDocument=False\n"));
    for (const auto& name : FolderEntries(in_)) {
      if (name.size() > 4 && name.substr(name.size() - 4) == ".pdf") {
        unlink((in_ + "/" + name).c_str());
      }
    }

    auto mk = StartMk({in_ + "/*.xlsx"});
    EngineWatch watch(mk->pid(), in_);
    // The engine that served the document before the crash is killed as
    // the crash document begins.
    ASSERT_TRUE(mk->WaitForOutput(sources[5] + " to PDF", std::chrono::seconds(300)));
    for (const std::string& pipe : watch.ServedBy(sources[4])) {
      for (pid_t process : ProcessesOf(mk->pid(), pipe)) kill(process, SIGKILL);
    }
    ChildResult result = mk->Wait();
    watch.Stop();

    // The crash document may have met the killed engine or a new one.
    std::string out = result.out;
    const std::string crash = in_ + "/" + sources[5];
    const std::string crash_failed =
        Failed(crash, "Das aufgerufene Objekt wurde von den Clients getrennt");
    if (out.find(crash_failed) != std::string::npos) {
      out.replace(out.find(crash_failed), crash_failed.size(), Done(crash));
    }
    std::string expected = Header();
    for (size_t i = 0; i < sources.size(); ++i) {
      const std::string source = in_ + "/" + sources[i];
      expected += kRoles[i] == kUnreadable
                      ? Failed(source, "The document " + source +
                                           " is damaged or not a document of the type its name "
                                           "says")
                      : Done(source);
    }
    EXPECT_EQ(out, expected);
    std::vector<std::string> served;
    for (size_t i : {0, 1, 3, 4, 6, 7}) {
      SCOPED_TRACE(sources[i]);
      EXPECT_GT(PdfPages(PdfOf(in_, sources[i])), 0);
      const std::set<std::string> engines = watch.ServedBy(sources[i]);
      ASSERT_EQ(engines.size(), 1u) << "one engine seen serving the document";
      served.push_back(*engines.begin());
    }
    // served: the engines of documents 0, 1 | 3, 4 | 6, 7.
    for (size_t later = 2; later < served.size(); later += 2) {
      for (size_t earlier = 0; earlier < later; ++earlier) {
        EXPECT_NE(served[later], served[earlier]) << "a fresh engine after the failure or crash";
      }
    }
    for (size_t second = 1; second < served.size(); second += 2) {
      EXPECT_EQ(served[second] == served[second - 1], !fresh)
          << "a clean engine serves on unless a fresh one is asked for";
    }
    ExpectNoEngineLeft();
  }
}

TEST_F(EnginePoolTest, EveryDocumentAfterAnEngineCrashConvertsInANewEngine) {
  // The batch runs well past the last kill: an engine killed during the
  // last document fails the clean-up, which ends the run with exit code 1.
  // At 0.13 s a document, the last kill lands some 3 documents after its
  // mark; 16 documents more leave room for machines several times quicker.
  const std::vector<std::string> sources = MakeSources(40, ".docx");
  for (const auto& name : sources) CopySample("Report.docx", in_, name);
  const int count = static_cast<int>(sources.size());
  // One engine: which documents a kill may meet is told by the progress of
  // one document at a time.
  SetSettings(std::string(kDefaultSettings) + "Engines=1\n");

  auto mk = StartMk({in_ + "/*.docx"});
  // Kills of every engine of mk at moments spread over the batch, by the
  // documents' progress and a delay after it, so that quick and slow
  // machines alike meet starts, loads, stores and the time between
  // documents. Each kill may fail the document that was under way and the
  // one that began just after.
  std::set<int> may_fail;
  const struct {
    int document;
    int delay_ms;
  } kKills[] = {{2, 0}, {5, 40}, {8, 120}, {11, 250}, {14, 500}, {17, 10}, {20, 80}, {23, 200}};
  for (const auto& k : kKills) {
    SCOPED_TRACE(sources[k.document]);
    ASSERT_TRUE(
        mk->WaitForOutput(in_ + "/" + sources[k.document] + " to PDF", std::chrono::seconds(300)));
    std::this_thread::sleep_for(std::chrono::milliseconds(k.delay_ms));
    const std::string so_far = mk->OutputSoFar();
    int finished = 0;
    for (size_t at = 0; (at = so_far.find("...", at)) != std::string::npos; at += 3) ++finished;
    may_fail.insert({finished, finished + 1});
    for (pid_t process : EngineProcesses(mk->pid())) kill(process, SIGKILL);
  }
  ChildResult result = mk->Wait();

  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::string lines = result.out.substr(Header().size());
  size_t at = 0;
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(sources[i]);
    const std::string source = in_ + "/" + sources[i];
    if (lines.compare(at, Done(source).size(), Done(source)) == 0) {
      at += Done(source).size();
      EXPECT_NE(PdfText(PdfOf(in_, sources[i])).find("Report second page"), std::string::npos);
      continue;
    }
    EXPECT_TRUE(may_fail.count(i)) << "a document after the crash failed:\n" << result.out;
    const std::string failed = "Convert " + source + " to PDF...failed.\r\n";
    ASSERT_EQ(lines.compare(at, failed.size(), failed), 0) << result.out;
    at = lines.find("\r\n\r\n", at + failed.size()) + 4;
  }
  EXPECT_EQ(at, lines.size()) << result.out;
  ExpectNoEngineLeft();
}

TEST_F(EnginePoolTest, EnginesServeABoundedNumberOfDocuments) {
  const int count = 2 * automation::uno::kDocumentsPerEngine + 1;
  const std::vector<std::string> sources = MakeSources(count, ".txt");
  for (const auto& name : sources) dir_.WriteFile("in/" + name, "Text of " + name + "\n");

  auto mk = StartMk({in_ + "/*.txt"});
  EngineWatch watch(mk->pid(), in_);
  ChildResult result = mk->Wait();
  watch.Stop();

  std::string expected = Header();
  for (const auto& name : sources) expected += Done(in_ + "/" + name);
  EXPECT_EQ(result.out, expected);
  const size_t at_least =
      (count + automation::uno::kDocumentsPerEngine - 1) / automation::uno::kDocumentsPerEngine;
  EXPECT_GE(watch.Engines().size(), at_least);
  ExpectNoEngineLeft();
}

TEST_F(EnginePoolTest, ABatchGivesThePdfsOfFreshEngines) {
  for (const char* sample : {"Banner.bmp", "Budget.xlsx", "Icon.gif", "Lecture.ppt", "Letter.rtf",
                             "Logo.png", "Minutes.doc", "Notes.odt", "Overview.odp", "Page.html",
                             "Photo.jpg", "Pitch.pptx", "Plan.odg", "Prices.csv", "Readme.txt",
                             "Report.docx", "Sales.xls", "Scan.tif", "Stock.ods"}) {
    CopySample(sample, in_);
  }
  // Real-world documents when the corpus lies beside the project (or where
  // MK_CORPUS_REAL says): heavier ones leave more behind in an engine.
  const char* corpus_env = getenv("MK_CORPUS_REAL");
  const std::string corpus =
      (corpus_env ? std::string(corpus_env)
                  : std::string(MK_SAMPLES_DIR) + "/../../shared/corpus-real") +
      "/docs/";
  for (const char* document : {"text/bug59058.docx", "spreadsheet/testEXCEL_charts.xlsx",
                               "presentation/emb_spreadsheet.odp", "text/testRTFRegularImages.rtf",
                               "drawing/LibreOfficeDraw_odg_1.3.odg"}) {
    const std::string bytes = ReadFileBytes(corpus + document);
    if (!bytes.empty()) {
      dir_.WriteFile(std::string("in/") + (strrchr(document, '/') + 1), bytes);
    }
  }
  const std::vector<std::string> sources = FolderEntries(in_);
  const std::string served_on = dir_.MakeFolder("served on");
  const std::string fresh = dir_.MakeFolder("fresh");

  SetSettings(std::string(kDefaultSettings) + "FreshEnginePerDocument=False\n");
  ChildResult batch = RunMk({in_ + "/*.*", served_on});
  SetSettings(std::string(kDefaultSettings) + "FreshEnginePerDocument=True\n");
  ChildResult each = RunMk({in_ + "/*.*", fresh});

  EXPECT_EQ(batch.out.substr(batch.out.find("Convert")), each.out.substr(each.out.find("Convert")));
  for (const auto& name : sources) {
    SCOPED_TRACE(name);
    const int pages = PdfPages(PdfOf(served_on, name));
    EXPECT_GT(pages, 0);
    EXPECT_EQ(pages, PdfPages(PdfOf(fresh, name)));
    EXPECT_EQ(PdfText(PdfOf(served_on, name)), PdfText(PdfOf(fresh, name)));
  }
}

}  // namespace
}  // namespace mk::testing
