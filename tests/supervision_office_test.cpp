// The built mk with the real office suite, cut short by its watchdog or by an
// interrupt: what it writes, how it ends, that no engine of its outlives it,
// and that no other office is touched.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/office_test.h"

namespace mk::testing {
namespace {

using Clock = std::chrono::steady_clock;

/// True while process runs (a zombie has ended).
bool Lives(pid_t process) {
  const std::string stat = ReadFileBytes("/proc/" + std::to_string(process) + "/stat");
  const size_t end = stat.rfind(')');
  return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

long long MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

/// The live processes whose parent chain leads to root, root included.
std::vector<pid_t> ProcessTree(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> links;  // process, parent
  for (const std::string& name : FolderEntries("/proc")) {
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadFileBytes("/proc/" + name + "/stat");
    const size_t end = stat.rfind(')');
    if (end == std::string::npos || end + 4 >= stat.size() || stat[end + 2] == 'Z') continue;
    links.emplace_back(std::atoi(name.c_str()), std::atoi(stat.c_str() + end + 4));
  }
  std::vector<pid_t> tree;
  if (Lives(root)) tree.push_back(root);
  for (size_t known = 0; known < tree.size(); ++known) {
    for (const auto& link : links) {
      if (link.second == tree[known]) tree.push_back(link.first);
    }
  }
  return tree;
}

/// A person's own office beside mk: a headless soffice that the test starts
/// in a process group of its own, with a profile of its own.
class PersonsOffice {
 public:
  PersonsOffice() {
    const std::string program = std::string(MK_OFFICE_PROGRAM_DIR) + "/soffice";
    std::vector<std::string> args = {
        program,
        "--headless",
        "--invisible",
        "--norestore",
        "--nolockcheck",
        "--accept=pipe,name=person_" + std::to_string(getpid()) + ";urp;",
        "-env:UserInstallation=file://" + profile_.path()};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t streams;
    posix_spawn_file_actions_init(&streams);
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&streams, fd, "/dev/null", O_RDWR, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    if (posix_spawn(&group_, program.c_str(), &streams, &attributes, argv.data(), environ) != 0) {
      group_ = 0;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&streams);
  }

  ~PersonsOffice() {
    if (group_ == 0) return;
    // Asked to end, the office removes its pipes; killed, it would not.
    if (pid_t engine = Engine()) kill(engine, SIGTERM);
    for (int i = 0; i < 500 && waitpid(group_, nullptr, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-group_, SIGKILL);
    waitpid(group_, nullptr, 0);
  }

  /// Waits until the office's engine process runs; false when it does not
  /// within a minute.
  bool AwaitEngine() const {
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (Engine() == 0 && Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return Engine() != 0;
  }

  /// True while its launcher and an engine run. (On its first start with a
  /// new profile the office restarts its engine once.)
  bool Runs() const { return group_ != 0 && Lives(group_) && Engine() != 0; }

 private:
  /// The office's engine process; 0 when none runs.
  pid_t Engine() const {
    for (pid_t process : ProcessTree(group_)) {
      if (ReadFileBytes("/proc/" + std::to_string(process) + "/comm") == "soffice.bin\n") {
        return process;
      }
    }
    return 0;
  }

  TempDir profile_;
  pid_t group_ = 0;
};

class SupervisionOfficeTest : public OfficeTest {
 protected:
  std::unique_ptr<Child> StartMk(std::vector<std::string> args, const std::string& temp = "") {
    ChildOptions options;
    options.args = std::move(args);
    options.env = {{"XDG_CONFIG_HOME", settings_dir_.path()}};
    if (!temp.empty()) options.env.emplace_back("TMPDIR", temp);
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
  // One engine: the time between two documents' lines is then one
  // document's time.
  SetSettings(Settings("ActivateTimeout=False\nEngines=1\n"));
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
  SetSettings(Settings("ActivateTimeout=True\nEngines=1\nTimeout=" + std::to_string(timeout_ms) +
                       "\n"));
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

TEST_F(SupervisionOfficeTest, APersonsOwnOfficeOutlivesTheTimeoutAndTheInterrupt) {
  PersonsOffice office;
  ASSERT_TRUE(office.AwaitEngine());
  const std::string slow = WriteText("slow.txt", 40000);
  const struct {
    const char* label;
    const char* settings;
    int signal_number;
    const std::string& message;
  } kCases[] = {
      {"time-out", "ActivateTimeout=True\nTimeout=3000\n", 0, kFired},
      {"interrupt", "ActivateTimeout=False\n", SIGINT, kAborted},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    SetSettings(Settings(c.settings));
    auto mk = StartMk({in_ + "/*.txt"});
    ASSERT_TRUE(mk->WaitForOutput(Progress(slow), std::chrono::seconds(60)));
    ASSERT_TRUE(AwaitEngine(*mk));
    if (c.signal_number != 0) mk->Signal(c.signal_number);
    ChildResult result = mk->Wait();

    EXPECT_EQ(result.out, Header() + Progress(slow) + c.message);
    ExpectNoEngineLeft();
    EXPECT_TRUE(office.Runs()) << "mk stopped an office that is not its own";
  }
}

/// The test process adopts what the processes it starts leave behind, so that
/// no process of theirs can slip out of its tree.
class Adopting {
 public:
  Adopting() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~Adopting() { prctl(PR_SET_CHILD_SUBREAPER, 0); }

  /// Our live descendants other than those of keep, once adopted ones that
  /// ended are reaped.
  static std::vector<pid_t> Descendants(pid_t keep = 0) {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    std::vector<pid_t> tree = ProcessTree(getpid()), kept = ProcessTree(keep), left;
    for (pid_t process : tree) {
      if (process != getpid() && std::find(kept.begin(), kept.end(), process) == kept.end()) {
        left.push_back(process);
      }
    }
    return left;
  }
};

std::string Described(const std::vector<pid_t>& processes) {
  std::string text;
  for (pid_t process : processes) {
    text += ReadFileBytes("/proc/" + std::to_string(process) + "/stat") + "\n";
  }
  return text;
}

TEST_F(SupervisionOfficeTest, NoEngineOutlivesAKilledMkByMoreThanTwoSeconds) {
  Adopting adopting;
  const std::string slow = WriteText("slow.txt", 40000);
  std::string batch = dir_.MakeFolder("batch");
  for (int i = 1; i <= 6; ++i) {
    std::ofstream(batch + "/b" + std::to_string(i) + ".txt") << std::string(2000, 'x') << "\n";
  }
  const struct {
    const char* label;
    std::string source;
    size_t done_before_kill;  // the engines of a batch run ahead from the second on
  } kCases[] = {
      {"single file", slow, 0},
      {"batch", batch + "/*.txt", 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    auto mk = StartMk({c.source});
    ASSERT_TRUE(AwaitEngine(*mk));
    const auto end = Clock::now() + std::chrono::seconds(120);
    while (Count(mk->OutputSoFar(), "...done.") < c.done_before_kill && Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(ProcessTree(mk->pid()).size(), 3u) << "mk, its guard, a launcher, an engine";
    mk->Signal(SIGKILL);
    const auto killed = Clock::now();
    ChildResult result = mk->Wait();
    ASSERT_EQ(result.term_signal, SIGKILL);

    while (!Adopting::Descendants().empty() && Clock::now() < killed + std::chrono::seconds(2)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::vector<pid_t> left = Adopting::Descendants();
    EXPECT_EQ(Described(left), "") << "processes of mk outlived it by two seconds";
    for (pid_t process : left) kill(process, SIGKILL);
  }
}

TEST_F(SupervisionOfficeTest, LeftoversOfAKilledRunAreSweptAndThoseOfALiveRunAreNot) {
  const std::string temp = dir_.MakeFolder("temp");
  const std::string living_source = WriteText("living.txt", 10000);
  auto living = StartMk({living_source}, temp);
  ASSERT_TRUE(AwaitEngine(*living));
  // Stopped, the living run holds its lock for as long as the test needs,
  // however quickly it would convert.
  living->Signal(SIGSTOP);
  const std::vector<std::string> living_left = FolderEntries(temp);
  ASSERT_EQ(living_left.size(), 1u) << "the living run's folder";

  const std::vector<std::string> living_sockets = ListedEngineSockets(temp);
  auto killed = StartMk({WriteText("killed.txt", 40000)}, temp);
  ASSERT_TRUE(AwaitEngine(*killed));
  std::vector<std::string> killed_sockets;
  for (const std::string& socket : ListedEngineSockets(temp)) {
    if (std::find(living_sockets.begin(), living_sockets.end(), socket) == living_sockets.end()) {
      killed_sockets.push_back(socket);
    }
  }
  ASSERT_FALSE(killed_sockets.empty());
  // Killed with its guard, as a kill of its whole session would, the run
  // leaves its engine's files for the next run.
  for (pid_t guard : EngineGuards(killed->pid())) kill(guard, SIGKILL);
  killed->Signal(SIGKILL);
  killed->Wait();
  for (pid_t engine : EngineProcesses(killed->pid())) kill(engine, SIGKILL);
  std::this_thread::sleep_for(std::chrono::seconds(2));  // its engine is gone
  ASSERT_EQ(FolderEntries(temp).size(), 2u) << "the killed run's folder is left";

  const std::string quick = WriteText("quick.txt", 10);
  ChildResult next = StartMk({quick}, temp)->Wait();
  EXPECT_EQ(next.out, Header() + Done(quick));
  EXPECT_EQ(FolderEntries(temp), living_left) << "only the living run's folder is left";
  for (const std::string& socket : killed_sockets) {
    EXPECT_FALSE(PathExists(socket)) << "a socket of the killed run's engine";
  }

  living->Signal(SIGCONT);
  ChildResult lived = living->Wait();
  EXPECT_EQ(lived.out, Header() + Done(living_source));
  EXPECT_GT(PdfPages(in_ + "/living.pdf"), 1);
  EXPECT_EQ(FolderEntries(temp), std::vector<std::string>{});
}

}  // namespace
}  // namespace mk::testing
