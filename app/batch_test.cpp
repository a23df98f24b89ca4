// The batch over the fake automation server, one engine against three: the
// same console bytes, exit code, PDFs and record, whatever the number of
// engines. Each run is a process of its own, as a time-out ends it.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/run.h"
#include "platform/settings_store.h"
#include "supervision/messages.h"
#include "testing/child_roles.h"
#include "testing/fake_automation.h"
#include "testing/fake_processes.h"
#include "testing/file_bytes.h"
#include "testing/scoped_env.h"
#include "testing/scoped_services.h"
#include "testing/temp_dir.h"

namespace mk {
namespace {

using nlohmann::json;
using testing::FakeAutomation;
using testing::FakeFault;
using testing::ScopedService;

constexpr const char kDirVariable[] = "MK_TEST_DIR";
constexpr const char kCaseVariable[] = "MK_TEST_CASE";
constexpr const char kEnginesVariable[] = "MK_TEST_ENGINES";

/// From the nth read of key on, the settings file says value: the file
/// changed during the run.
struct SettingsChange {
  std::string key;
  int nth = 0;
  std::string value;
};

/// The real settings store, with the changes of a case.
class ChangingStore : public platform::SettingsStore {
 public:
  explicit ChangingStore(std::vector<SettingsChange> changes)
      : real_(platform::SettingsStore::CreateReal()), changes_(std::move(changes)) {}

  std::string AppDataFolder() override { return real_->AppDataFolder(); }
  std::string ReadProfileString(const std::string& file, const std::string& section,
                                const std::string& key, const std::string& default_value) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const int n = ++reads_[key];
      for (const SettingsChange& change : changes_) {
        if (change.key == key && n >= change.nth) return change.value;
      }
    }
    return real_->ReadProfileString(file, section, key, default_value);
  }
  bool Unreadable(const std::string& file) override { return real_->Unreadable(file); }
  bool OthersMayRead(const std::string& file) override { return real_->OthersMayRead(file); }

 private:
  std::unique_ptr<platform::SettingsStore> real_;
  std::vector<SettingsChange> changes_;
  std::mutex mutex_;
  std::map<std::string, int> reads_;
};

FakeFault OnDocument(const std::string& document, const std::string& member, FakeFault::Action action) {
  FakeFault fault;
  fault.document = document;
  fault.member = member;
  fault.action = action;
  fault.description = "refused";
  return fault;
}

FakeFault Delay(const std::string& document, std::chrono::milliseconds delay) {
  FakeFault fault = OnDocument(document, "StoreToURL", FakeFault::Action::kDelay);
  fault.delay = delay;
  return fault;
}

struct Case {
  const char* label;
  std::vector<const char*> documents;  ///< in in/, a "->" one a dangling link
  std::string settings;
  std::vector<FakeFault> faults;
  std::vector<SettingsChange> changes;
  int exit_code;
  std::vector<std::string> pdfs;  ///< what one engine leaves
  /// The source argument below the case's folder: a pattern or one file.
  std::string source = "in/*.*";
  /// Documents of 3 MiB, the others having a byte.
  std::vector<std::string> heavy = {};
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"a failed document before a success of the same stem",
       {"a.doc", "a.odt", "b.txt"},
       "ActivateTimeout=False",
       {OnDocument("a.doc", "StoreToURL", FakeFault::Action::kException)},
       {},
       0,
       {"a.pdf", "b.pdf"}},
      {"a missing entry", {"a.doc", "b->", "c.odt"}, "ActivateTimeout=False", {}, {}, 0, {"a.pdf", "c.pdf"}},
      {"an engine death and its retry",
       {"a.doc", "b.odt", "c.txt"},
       "ActivateTimeout=True\r\nTimeout=600000",
       {OnDocument("b.odt", "StoreToURL", FakeFault::Action::kDeath)},
       {},
       0,
       {"a.pdf", "b.pdf", "c.pdf"}},
      {"a settings error mid-batch",
       {"a.doc", "b.odt", "c.txt", "d.rtf"},
       "ActivateTimeout=True\r\nTimeout=600000",
       {},
       {{"ActivateTimeout", 3, "maybe"}},
       1,
       {"a.pdf", "b.pdf"}},
      // The first document's deadline goes on running when the time-out is
      // switched off: the slow second document outlasts it.
      {"the time-out switched off mid-run",
       {"a.doc", "b.odt", "c.txt", "d.rtf"},
       "ActivateTimeout=True\r\nTimeout=500",
       {Delay("b.odt", std::chrono::seconds(5))},
       {{"ActivateTimeout", 2, "False"}},
       0,
       {"a.pdf"}},
      // The heavy documents come last in source order, and take longest.
      {"heavy documents",
       {"a.doc", "b.odt", "c.txt", "d.rtf", "e.doc", "f.odt", "g.txt", "h.rtf", "y.xlsx", "z.pptx"},
       "ActivateTimeout=False",
       {Delay("y.xlsx", std::chrono::milliseconds(300)), Delay("z.pptx", std::chrono::milliseconds(300))},
       {},
       0,
       {"a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf", "f.pdf", "g.pdf", "h.pdf", "y.pdf", "z.pdf"},
       "in/*.*",
       {"y.xlsx", "z.pptx"}},
  };
  return cases;
}

constexpr size_t kHeavyCase = 5;

// Where the PDF name is taken, the naming gives the PDF another name: the
// record still tells the source that the Convert line printed.
const std::vector<Case>& RecordCases() {
  static const std::vector<Case> cases = {
      {"one file whose PDF name is taken", {"a.doc", "a.pdf"}, "ActivateTimeout=False", {}, {}, 0,
       {"a (1).pdf", "a.pdf"}, "in/a.doc"},
      {"a batch whose PDF name is taken", {"a.doc", "a.pdf", "b.odt"}, "ActivateTimeout=False", {}, {}, 0,
       {"a (1).pdf", "a.pdf", "b.pdf"}},
      {"a run cut short while a document is in turn",
       {"a.doc", "b.odt", "c.txt"},
       "ActivateTimeout=True\r\nTimeout=500",
       {Delay("b.odt", std::chrono::seconds(5))},
       {},
       0,
       {"a.pdf"}},
  };
  return cases;
}

constexpr const char kTableVariable[] = "MK_TEST_TABLE";

const Case& CaseOfChild() {
  const auto& table = std::string(std::getenv(kTableVariable)) == "record" ? RecordCases() : Cases();
  return table.at(std::stoul(std::getenv(kCaseVariable)));
}

int RunCase() {
  const Case& c = CaseOfChild();
  const std::string dir = std::getenv(kDirVariable);
  testing::WithConfigHome config_home(dir + "/config");
  FakeAutomation automation;
  automation.engines().set_engines(std::stoi(std::getenv(kEnginesVariable)));
  automation.engines().set_staging_base(dir + "/staging");
  for (const FakeFault& fault : c.faults) automation.AddFault(fault);
  ScopedService<FakeAutomation> use_automation(&automation);
  ScopedService<testing::FakeEngines> use_engines(&automation.engines());
  ChangingStore store(c.changes);
  ScopedService<ChangingStore> use_store(&store);
  // Nothing real is stopped when the run is cut short.
  testing::FakeProcessTable processes;
  ScopedService<testing::FakeProcessTable> use_processes(&processes);
  std::vector<std::string> args = {"mk", "--report=" + dir + "/record.jsonl", dir + "/" + c.source};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  const int code = Run(static_cast<int>(argv.size()), argv.data());
  // The document each thread loaded first, for the order in which the
  // documents began.
  std::map<std::thread::id, std::string> first;
  for (const testing::FakeCall& call : automation.calls()) {
    if (call.member == "loadComponentFromURL" && !call.values.empty() && !first.count(call.thread)) {
      first[call.thread] = call.values[0].AsText();
    }
  }
  std::ofstream loads(dir + "/first_loads");
  for (const auto& entry : first) loads << entry.second << "\n";
  return code;
}
const testing::ChildRole kRunCase("batch_case", RunCase);

/// What a run leaves: its console, exit code, PDFs and record.
struct Result {
  int exit_code = -1;
  std::string out;
  std::string err;
  std::vector<std::string> pdfs;
  std::vector<json> record;  ///< without the seconds, which vary
  /// The document each engine loaded first, one URL a line.
  std::string first_loads;
};

Result RunWithEngines(size_t index, int engines, const char* table = "batch") {
  const Case& c = std::string(table) == "record" ? RecordCases()[index] : Cases()[index];
  testing::TempDir dir;
  dir.WriteFile("config/MorvikMaker/mk.ini", "[MORVIK_SETTINGS]\r\n" + c.settings + "\r\n");
  std::filesystem::create_directories(dir / "staging");
  for (const std::string name : c.documents) {
    if (name.size() > 2 && name.compare(name.size() - 2, 2, "->") == 0) {
      std::filesystem::create_symlink(dir / "nowhere", dir / ("in/" + name.substr(0, name.size() - 2) + ".doc"));
    } else {
      const bool heavy = std::find(c.heavy.begin(), c.heavy.end(), name) != c.heavy.end();
      dir.WriteFile("in/" + name, heavy ? std::string(3 << 20, 'x') : "x");
    }
  }
  testing::ChildOptions options;
  options.timeout = std::chrono::seconds(60);
  options.env = {{kDirVariable, dir.path()},
                 {kCaseVariable, std::to_string(index)},
                 {kEnginesVariable, std::to_string(engines)},
                 {kTableVariable, table}};
  const testing::ChildResult child = kRunCase.Run(options);
  Result result;
  result.exit_code = child.exit_code;
  // The folder's name differs from run to run.
  auto relative = [&](std::string text) {
    for (size_t at; (at = text.find(dir.path())) != std::string::npos;) text.replace(at, dir.path().size(), "<dir>");
    return text;
  };
  result.out = relative(child.out);
  result.first_loads = testing::ReadFileBytes(dir / "first_loads");
  result.err = relative(child.err);
  for (const auto& entry : std::filesystem::directory_iterator(dir / "in")) {
    if (entry.path().extension() == ".pdf") result.pdfs.push_back(entry.path().filename().string());
  }
  // Every PDF that the record says done is in its place.
  std::istringstream done_lines(testing::ReadFileBytes(dir / "record.jsonl"));
  for (std::string line; std::getline(done_lines, line);) {
    const json value = json::parse(line);
    if (value.value("status", "") == "done") {
      EXPECT_TRUE(std::filesystem::is_regular_file(value["pdf"].get<std::string>())) << line;
    }
  }
  std::sort(result.pdfs.begin(), result.pdfs.end());
  std::istringstream lines(relative(testing::ReadFileBytes(dir / "record.jsonl")));
  for (std::string line; std::getline(lines, line);) {
    json value = json::parse(line);
    value.erase("seconds");
    if (value.contains("run")) value["run"].erase("seconds");
    result.record.push_back(value);
  }
  // A run that ends by itself leaves nothing on the way; one cut short
  // leaves the run's folders to the server, which this fake is not.
  if (result.out.find(supervision_messages::kTimeoutReached) == std::string::npos) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "staging")) {
      EXPECT_FALSE(entry.is_regular_file()) << entry.path() << " was left on its way";
    }
  }
  return result;
}

TEST(BatchTest, ThreeEnginesTellWhatOneEngineTells) {
  for (size_t i = 0; i < Cases().size(); ++i) {
    SCOPED_TRACE(Cases()[i].label);
    const Result one = RunWithEngines(i, 1);
    const Result three = RunWithEngines(i, 3);
    EXPECT_EQ(three.out, one.out);
    EXPECT_EQ(three.err, one.err);
    EXPECT_EQ(three.exit_code, one.exit_code);
    EXPECT_EQ(three.pdfs, one.pdfs);
    EXPECT_EQ(three.record, one.record);
    // The reference itself.
    EXPECT_EQ(one.exit_code, Cases()[i].exit_code) << one.out << one.err;
    EXPECT_EQ(one.pdfs, Cases()[i].pdfs) << one.out;
  }
}

/// The sources of the record's document lines, and the paths that the
/// Convert lines printed, in order.
std::vector<std::string> RecordedSources(const Result& result) {
  std::vector<std::string> sources;
  for (const json& line : result.record) {
    if (line.contains("source")) sources.push_back(line["source"].get<std::string>());
  }
  return sources;
}

std::vector<std::string> PrintedSources(const std::string& out) {
  std::vector<std::string> sources;
  const std::string prefix = "Convert ", suffix = " to PDF";
  for (size_t at = out.find(prefix); at != std::string::npos; at = out.find(prefix, at + 1)) {
    const size_t end = out.find(suffix, at);
    sources.push_back(out.substr(at + prefix.size(), end - at - prefix.size()));
  }
  return sources;
}

// Wherever the folder lists them, the two heavy documents are the first
// that two of three engines load; the lines and the record are still those
// of one engine (the table above).
TEST(BatchTest, HeavyDocumentsBeginFirst) {
  const Result three = RunWithEngines(kHeavyCase, 3);
  EXPECT_NE(three.first_loads.find("/in/y.xlsx"), std::string::npos) << three.first_loads;
  EXPECT_NE(three.first_loads.find("/in/z.pptx"), std::string::npos) << three.first_loads;
  // One engine keeps the source order: it begins with the first line's document.
  const Result one = RunWithEngines(kHeavyCase, 1);
  const std::string first = PrintedSources(one.out).at(0);
  EXPECT_NE(one.first_loads.find(first.substr(first.find("/in/"))), std::string::npos)
      << one.first_loads << one.out;
}

TEST(BatchTest, TheRecordTellsWhatWasPrinted) {
  for (size_t i = 0; i < RecordCases().size(); ++i) {
    SCOPED_TRACE(RecordCases()[i].label);
    for (int engines : {1, 3}) {
      SCOPED_TRACE(engines);
      const Result result = RunWithEngines(i, engines, "record");
      EXPECT_EQ(result.exit_code, RecordCases()[i].exit_code) << result.out << result.err;
      EXPECT_EQ(result.pdfs, RecordCases()[i].pdfs) << result.out;
      EXPECT_EQ(RecordedSources(result), PrintedSources(result.out)) << result.out;
    }
  }
}

}  // namespace
}  // namespace mk
