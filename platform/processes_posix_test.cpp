// The /proc process table, and finding and terminating processes by name,
// against real processes of the test: copies of a sleeping program run under
// the engine names these routines look for.
#include "platform/processes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/process_tree-posix.h"
#include "supervision/office_process.h"
#include "testing/child_process.h"
#include "testing/file_bytes.h"
#include "testing/temp_dir.h"

namespace mk {
namespace {

namespace process_tree = platform::process_tree;
using testing::Child;
using testing::ChildOptions;

constexpr auto kDeadline = std::chrono::seconds(10);

std::string ExeNameOf(uint32_t pid) {
  std::vector<platform::ProcessEntry> entries;
  if (!platform::ProcessTable::CreateReal()->Snapshot(&entries)) return "";
  for (const auto& entry : entries) {
    if (entry.id == pid) return entry.exe_name;
  }
  return "";
}

char ProcessState(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  size_t paren = line.rfind(')');
  return paren == std::string::npos || paren + 2 >= line.size() ? '?' : line[paren + 2];
}

template <typename Condition>
bool WaitFor(Condition condition) {
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class ProcessesPosixTest : public ::testing::Test {
 protected:
  /// A copy of the sleeper at folder/name: /proc/PID/exe resolves links, so
  /// only a copy runs under the name.
  std::string Install(const std::string& relative_path) {
    std::string path = temp_.WriteFile(relative_path, testing::ReadFileBytes(MK_SLEEPER_PATH));
    chmod(path.c_str(), 0755);
    return path;
  }

  /// Starts the program at path and waits until it runs under its name.
  Child& Start(const std::string& path) {
    ChildOptions options;
    options.timeout = std::chrono::seconds(60);
    children_.push_back(Child::Start(path, options));
    Child& child = *children_.back();
    const std::string name = path.substr(path.rfind('/') + 1);
    EXPECT_TRUE(WaitFor([&] { return ExeNameOf(child.pid()) == name; })) << path;
    return child;
  }

  testing::TempDir temp_;
  std::vector<std::unique_ptr<Child>> children_;
};

TEST_F(ProcessesPosixTest, SnapshotNamesEachProcessByItsExecutableFileName) {
  const char* const kNames[] = {"mkL.bin", "MKL.BIN", "mkL.exe"};
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    Child& child = Start(Install(std::string("by-name/") + name));
    EXPECT_EQ(ExeNameOf(child.pid()), name);
  }
}

TEST_F(ProcessesPosixTest, ProcessWhoseExecutableWasReplacedKeepsItsName) {
  // As an engine does while the office is updated under it.
  const std::string path = Install("updated/mkL.bin");
  Child& child = Start(path);
  ASSERT_EQ(unlink(path.c_str()), 0);
  EXPECT_EQ(ExeNameOf(child.pid()), "mkL.bin");
}

TEST_F(ProcessesPosixTest, ProcessWhoseExecutableCannotBeReadIsNamedByItsShortName) {
  // A process that has ended but is not yet reaped has no executable link.
  Child& child = Start(Install("mkL.bin"));
  kill(child.pid(), SIGTERM);
  ASSERT_TRUE(WaitFor([&] { return ProcessState(child.pid()) == 'Z'; }));
  EXPECT_EQ(ExeNameOf(child.pid()), "mkL.bin");
}

TEST_F(ProcessesPosixTest, StatLineGivesParentGroupAndResidentMemoryWhateverTheName) {
  // The name in the stat line may hold blanks and parentheses.
  Child& child = Start(Install("odd/mk) (L.bin"));
  process_tree::ProcessLink link{};
  ASSERT_TRUE(process_tree::ReadProcessLink(child.pid(), &link));
  EXPECT_EQ(link.id, child.pid());
  EXPECT_EQ(link.parent, getpid());
  EXPECT_EQ(link.group, getpgid(child.pid()));
  EXPECT_TRUE(link.live);
  // Resident pages, not another field: some, and no more than the pages of
  // the whole address space. Asked of this process, which has run long
  // enough for the kernel's lazy count of them to have caught up.
  process_tree::ProcessLink self{};
  ASSERT_TRUE(process_tree::ReadProcessLink(getpid(), &self));
  EXPECT_EQ(self.group, getpgrp());
  long size = 0;
  std::ifstream("/proc/self/statm") >> size;
  EXPECT_GT(self.resident_pages, 0);
  EXPECT_LE(self.resident_pages, size);
}

TEST_F(ProcessesPosixTest, TerminatedProcessIsKilledBySignalNine) {
  // Windows ends a terminated process with exit code 0; POSIX has no such
  // request, the process dies of SIGKILL.
  Child& child = Start(Install("mkL.bin"));
  auto table = platform::ProcessTable::CreateReal();
  EXPECT_TRUE(table->Terminate(child.pid()));
  testing::ChildResult result = child.Wait();
  EXPECT_EQ(result.term_signal, SIGKILL);
  EXPECT_EQ(result.exit_code, -1);
  EXPECT_FALSE(table->Terminate(child.pid())) << "a reaped process is gone";
}

TEST_F(ProcessesPosixTest, KillProcessByNameEndsEveryMatchAndNothingElse) {
  const std::string bin = Install("mkL.bin");
  Child& first = Start(bin);
  Child& second = Start(bin);
  Child& capitals = Start(Install("upper/MKL.BIN"));
  Child& deep = Start(Install("a/b/c/mkL.bin"));
  Child& launcher = Start(Install("mkL.exe"));

  EXPECT_TRUE(KillProcessByName("mkL.bin"));

  for (Child* child : {&first, &second, &capitals, &deep}) {
    EXPECT_EQ(child->Wait().term_signal, SIGKILL) << child->pid();
  }
  EXPECT_EQ(ExeNameOf(launcher.pid()), "mkL.exe") << "the launcher keeps running";
}

TEST_F(ProcessesPosixTest, SnapshotListsOurDescendantsAndNoOtherProcess) {
  const std::string bin = Install("mkL.bin");
  // A grandchild under a shell that waits for it, and an orphan whose shell
  // has gone: the system has adopted it, it is no longer ours.
  ChildOptions waiting;
  waiting.args = {"-c", "\"$0\"; :", bin};
  children_.push_back(Child::Start("/bin/sh", waiting));
  ChildOptions leaving;
  leaving.args = {"-c", "\"$0\" </dev/null >/dev/null 2>&1 & echo $!", bin};
  const testing::ChildResult left = Child::Start("/bin/sh", leaving)->Wait();
  const pid_t orphan = static_cast<pid_t>(std::atol(left.out.c_str()));
  ASSERT_GT(orphan, 0) << left.out;
  auto orphan_runs = [orphan] {
    return ProcessState(orphan) != 'Z' && ProcessState(orphan) != '?';
  };
  ASSERT_TRUE(orphan_runs());

  // Only the grandchild runs as "mkL.bin" among the processes listed.
  std::vector<platform::ProcessEntry> entries;
  auto listed = [&entries] {
    int count = 0;
    EXPECT_TRUE(platform::ProcessTable::CreateReal()->Snapshot(&entries));
    for (const auto& entry : entries) count += entry.exe_name == "mkL.bin";
    return count;
  };
  EXPECT_TRUE(WaitFor([&] { return listed() == 1; }));
  for (const auto& entry : entries) {
    EXPECT_NE(entry.id, static_cast<uint32_t>(orphan));
    EXPECT_NE(entry.id, static_cast<uint32_t>(getpid())) << "not itself";
    EXPECT_NE(entry.id, static_cast<uint32_t>(getppid())) << "not its parent";
  }
  EXPECT_TRUE(KillProcessByName("mkL.bin"));
  EXPECT_TRUE(WaitFor([&] { return listed() == 0; })) << "the grandchild was stopped";
  EXPECT_TRUE(orphan_runs()) << "a stop by name spares what is not ours";
  kill(orphan, SIGKILL);
}

TEST_F(ProcessesPosixTest, ProcessExistsFindsARunningProcessWhateverTheLetterCase) {
  const std::string name = "mkL-" + std::to_string(getpid()) + ".exe";
  EXPECT_FALSE(ProcessExists(name));
  Start(Install(name));
  EXPECT_TRUE(ProcessExists(name));
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(ProcessExists(upper));
}

}  // namespace
}  // namespace mk
