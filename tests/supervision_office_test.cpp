// The built mk with the real office suite, cut short by its watchdog or by an
// interrupt: what it writes, how it ends, and that no engine outlives it.
//
// mk stops engines by name, every one on the machine: these tests hold the
// "office_engine" lock of every test that converts.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "supervision/messages.h"
#include "tests/office_test.h"

namespace mk::testing {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kFired = std::string(supervision_messages::kTimeoutReached) + "\r\n";
const std::string kAborted = std::string(supervision_messages::kConversionAborted) + "\r\n";

std::string Settings(const std::string& morvik_settings) {
  return "[GENERAL]\nUseTaggedPDF=False\n[MORVIK_SETTINGS]\n" + morvik_settings;
}

std::string Progress(const std::string& source) { return "Convert " + source + " to PDF"; }

long long MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class SupervisionOfficeTest : public OfficeTest {
 protected:
  std::unique_ptr<Child> StartMk(std::vector<std::string> args) {
    ChildOptions options;
    options.args = std::move(args);
    options.env = {{"XDG_CONFIG_HOME", settings_dir_.path()}};
    options.working_dir = work_dir_;
    options.timeout = std::chrono::seconds(300);
    auto child = Child::Start(BuiltMkPath(), options);
    pid_ = child->pid();
    return child;
  }

  /// A text document of lines numbered lines: a thousand lines make some 30
  /// pages, which take the office about a second and a half.
  std::string WriteText(const std::string& name, int lines) {
    std::ofstream file(in_ + "/" + name);
    for (int i = 0; i < lines; ++i) {
      file << name << " line " << i
           << ": the quick brown fox jumps over the lazy dog, again and again and again.\n";
    }
    return in_ + "/" + name;
  }

  /// Waits until the engine of mk's runs (past its launcher): the office is
  /// at work.
  bool AwaitEngine(Child& mk) {
    const auto end = Clock::now() + std::chrono::seconds(60);
    for (;;) {
      for (pid_t engine : EngineProcesses(mk.pid())) {
        if (ReadFileBytes("/proc/" + std::to_string(engine) + "/comm") == "soffice.bin\n") {
          return true;
        }
      }
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  /// mk stopped its engine; the launcher follows its engine within moments.
  void ExpectNoEngineLeft() {
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (!EngineProcesses(pid_).empty() && Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string left;
    for (pid_t engine : EngineProcesses(pid_)) {
      left += ReadFileBytes("/proc/" + std::to_string(engine) + "/stat") + "\n";
      kill(engine, SIGKILL);  // not to disturb the tests that follow
    }
    EXPECT_EQ(left, "") << "engines of mk outlived it";
  }

  std::string in_ = dir_.MakeFolder("in");
};

TEST_F(SupervisionOfficeTest, TimeoutZeroEndsTheBatchAtOnce) {
  SetSettings(Settings("ActivateTimeout=True\nTimeout=0\n"));
  WriteText("a.txt", 10);
  WriteText("b.txt", 10);
  const std::string first = in_ + "/" + FolderEntries(in_).front();

  ChildResult result = StartMk({in_ + "/*.txt"})->Wait();

  EXPECT_EQ(result.exit_code, 0);
  // The watchdog may fire before or after the progress text of the first
  // document.
  const std::string before = Header() + kFired;
  const std::string after = Header() + Progress(first) + kFired;
  EXPECT_TRUE(result.out == before || result.out == after) << result.out;
  EXPECT_EQ(FolderEntries(in_).size(), 2u) << "no PDF";
  ExpectNoEngineLeft();
}

TEST_F(SupervisionOfficeTest, SlowDocumentIsCutOffAtTheTimeout) {
  constexpr int kTimeoutMs = 3000;
  SetSettings(Settings("ActivateTimeout=True\nTimeout=" + std::to_string(kTimeoutMs) + "\n"));
  const std::string slow = WriteText("slow.txt", 40000);  // some 1200 pages

  auto mk = StartMk({in_ + "/*.txt"});
  ASSERT_TRUE(mk->WaitForOutput(Progress(slow), std::chrono::seconds(60)));
  const auto progress_seen = Clock::now();
  ChildResult result = mk->Wait();
  const long long cut_off_ms = MillisecondsSince(progress_seen);

  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, Header() + Progress(slow) + kFired);
  EXPECT_EQ(PdfPages(in_ + "/slow.pdf"), -1) << "the conversion did not finish";
  ExpectNoEngineLeft();
  // The watchdog starts just before the progress text. The bound is generous
  // for a loaded machine; the measured value is in the test's report.
  RecordProperty("cut_off_after_ms", std::to_string(cut_off_ms));
  EXPECT_GT(cut_off_ms, kTimeoutMs - 500);
  EXPECT_LT(cut_off_ms, kTimeoutMs + 5000);
}

TEST_F(SupervisionOfficeTest, QuickDocumentsOfALongerBatchNeverSeeTheTimeout) {
  // How long this machine takes for each document of a batch, measured
  // without a watchdog: the time-out is set well above the slowest one, and
  // the batch made long enough, by count, to outlast the time-out twice.
  constexpr int kCalibration = 16;
  for (int i = 1; i <= kCalibration; ++i) WriteText("d" + std::to_string(i) + ".txt", 20);
  std::vector<std::string> sources = FolderEntries(in_);
  SetSettings(Settings("ActivateTimeout=False\n"));
  auto calibration = StartMk({in_ + "/*.txt"});
  auto last = Clock::now();
  const auto start = last;
  long long slowest_ms = 0;
  for (const std::string& name : sources) {
    ASSERT_TRUE(calibration->WaitForOutput(Done(in_ + "/" + name), std::chrono::seconds(120)));
    slowest_ms = std::max(slowest_ms, MillisecondsSince(last));
    last = Clock::now();
  }
  const long long calibration_ms = MillisecondsSince(start);
  ASSERT_EQ(calibration->Wait().exit_code, 0);
  for (const std::string& name : sources) {
    unlink((in_ + "/" + name.substr(0, name.rfind('.')) + ".pdf").c_str());
  }

  const long long timeout_ms = std::max(3 * slowest_ms, 1000LL);
  const long long count = std::max<long long>(
      kCalibration, 2 * timeout_ms * kCalibration / std::max(calibration_ms, 1LL) + 1);
  for (long long i = kCalibration + 1; i <= count; ++i) {
    WriteText("d" + std::to_string(i) + ".txt", 20);
  }
  sources = FolderEntries(in_);
  SetSettings(Settings("ActivateTimeout=True\nTimeout=" + std::to_string(timeout_ms) + "\n"));
  RecordProperty("timeout_ms", std::to_string(timeout_ms));
  RecordProperty("documents", std::to_string(count));

  const auto run_start = Clock::now();
  ChildResult result = StartMk({in_ + "/*.txt"})->Wait();
  const long long run_ms = MillisecondsSince(run_start);

  EXPECT_EQ(result.exit_code, 0);
  std::string expected = Header();
  for (const std::string& name : sources) expected += Done(in_ + "/" + name);
  EXPECT_EQ(result.out, expected);
  for (const std::string& name : sources) {
    SCOPED_TRACE(name);
    const std::string pdf = in_ + "/" + name.substr(0, name.rfind('.')) + ".pdf";
    EXPECT_NE(PdfText(pdf).find(name + " line 19"), std::string::npos);
  }
  ExpectNoEngineLeft();
  EXPECT_GT(run_ms, timeout_ms) << "the batch must outlast the time-out to show anything";
}

TEST_F(SupervisionOfficeTest, InterruptDuringAConversionEndsTheRun) {
  const std::string slow = WriteText("slow.txt", 40000);

  auto mk = StartMk({in_ + "/*.txt"});
  ASSERT_TRUE(mk->WaitForOutput(Progress(slow), std::chrono::seconds(60)));
  ASSERT_TRUE(AwaitEngine(*mk));
  std::this_thread::sleep_for(std::chrono::seconds(1));  // into the document's load
  mk->Signal(SIGINT);
  ChildResult result = mk->Wait();

  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, Header() + Progress(slow) + kAborted);
  EXPECT_EQ(result.err, "");
  ExpectNoEngineLeft();
}

TEST_F(SupervisionOfficeTest, QuitDuringAConversionChangesNothing) {
  const std::string source = WriteText("medium.txt", 4000);

  auto mk = StartMk({source});
  ASSERT_TRUE(mk->WaitForOutput(Progress(source), std::chrono::seconds(60)));
  ASSERT_TRUE(AwaitEngine(*mk));
  ASSERT_EQ(mk->OutputSoFar(), Header() + Progress(source)) << "still converting";
  mk->Signal(SIGQUIT);
  ChildResult result = mk->Wait();

  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, Header() + Done(source));
  EXPECT_EQ(result.err, "");
  const std::string pdf = in_ + "/medium.pdf";
  EXPECT_GT(PdfPages(pdf), 1);
  EXPECT_NE(PdfText(pdf).find("medium.txt line 3999"), std::string::npos);
  ExpectNoEngineLeft();
}

}  // namespace
}  // namespace mk::testing
