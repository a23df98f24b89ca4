// Finding and terminating processes by name, over a process list of the
// test's making.
#include "supervision/office_process.h"

#include <gtest/gtest.h>

#include "formats/paths.h"
#include "platform/processes.h"
#include "testing/fake_locale.h"
#include "testing/fake_processes.h"
#include "testing/scoped_services.h"

namespace mk {
namespace {

using platform::ProcessEntry;

// A locale whose letter case goes beyond ASCII: Latin-1 "é" (0xE9) becomes
// "É" (0xC9), as the locale-aware rule does and the ASCII rule does not.
class Latin1Locale : public testing::FakeLocale {
 public:
  // Only ProcessExists folds case through the locale, so this override lets the tests tell it
  // apart from KillProcessByName, which folds with the ASCII rule.
  std::string ToUpper(const std::string& text) override {
    std::string upper = FakeLocale::ToUpper(text);
    for (char& c : upper) {
      if (c == '\xE9') c = '\xC9';
    }
    return upper;
  }
};

// A path to name, with this platform's delimiter.
std::string InFolder(const std::string& name) {
  // With '/' as the separator, InFolder("mkL.exe") is "/opt/office/mkL.exe".
  const std::string sep(1, platform::kPathSeparator);
  return sep + "opt" + sep + "office" + sep + name;
}

class OfficeProcessTest : public ::testing::Test {
 protected:
  Latin1Locale locale_;
  testing::FakeProcessTable table_;
  testing::ScopedService<Latin1Locale> use_locale_{&locale_};
  testing::ScopedService<testing::FakeProcessTable> use_table_{&table_};
};

// The third case matches only through the Latin1Locale override. A trailing blank, a shorter
// extension or an empty entry name each stop the match.
TEST_F(OfficeProcessTest, ProcessExistsComparesTheWholeNameInTheLocalesLetterCase) {
  const struct {
    const char* entry;
    const char* name;
    bool exists;
  } kCases[] = {
      {"mkL.exe", "mkL.exe", true},         {"MKL.EXE", "mkl.exe", true},
      {"caf\xC9.exe", "caf\xE9.exe", true}, {"mkL.ex", "mkL.exe", false},
      {"mkL.exe ", "mkL.exe", false},       {"", "mkL.exe", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.entry) + " / " + c.name);
    // Each case installs its own table, holding "init" and the case's entry.
    testing::FakeProcessTable table({{4, "init"}, {7, c.entry}});
    testing::ScopedService<testing::FakeProcessTable> use(&table);
    EXPECT_EQ(ProcessExists(c.name), c.exists);
  }
}

// The whole name is compared: the file-name part of a path does not match, but the full path
// written in capitals does.
TEST_F(OfficeProcessTest, ProcessExistsDoesNotLookAtTheFileNamePartOfAPath) {
  table_.Add(7, InFolder("mkL.exe"));
  EXPECT_FALSE(ProcessExists("mkL.exe"));
  EXPECT_TRUE(ProcessExists(InFolder("MKL.EXE")));
}

// When the snapshot is refused, both calls return false and no termination is requested. Once
// snapshots are allowed again, a name that is absent from the list still gives false.
TEST_F(OfficeProcessTest, NothingIsFoundOrKilledWithoutASnapshot) {
  table_.Add(7, "mkL.bin");
  table_.RefuseSnapshots(true);
  EXPECT_FALSE(ProcessExists("mkL.bin"));
  EXPECT_FALSE(KillProcessByName("mkL.bin"));
  EXPECT_TRUE(table_.terminate_requests().empty());
  table_.RefuseSnapshots(false);
  EXPECT_FALSE(ProcessExists("other.bin")) << "a list without the name";
}

// "mkl.bin" folds to "MKL.BIN". Ids 1 and 3 match on the whole name and id 4 matches on its
// file-name part. Id 2 has another extension, id 6 has a prefix, and id 7's file-name part ends in
// ".old". The result is true because the last request, for id 4, succeeded.
TEST_F(OfficeProcessTest, KillProcessByNameTerminatesEveryMatchOfNameOrFileNamePart) {
  table_.Add(1, "mkL.bin");
  table_.Add(2, "mkL.exe");
  table_.Add(3, "MKL.BIN");
  table_.Add(4, InFolder("mkL.bin"));
  table_.Add(5, "caf\xE9.bin");
  table_.Add(6, "xmkL.bin");
  table_.Add(7, InFolder("mkL.bin") + ".old");
  EXPECT_TRUE(KillProcessByName("mkl.bin"));
  EXPECT_EQ(table_.terminate_requests(), (std::vector<uint32_t>{1, 3, 4}));
}

// Byte 0xE9 is not folded by the ASCII rule, so "caf\xC9.bin" misses the entry. "CAF\xE9.BIN"
// differs from it in ASCII letters only, so it matches.
TEST_F(OfficeProcessTest, KillProcessByNameFoldsOnlyAsciiLetters) {
  table_.Add(1, "caf\xE9.bin");
  EXPECT_FALSE(KillProcessByName("caf\xC9.bin"));
  EXPECT_TRUE(KillProcessByName("CAF\xE9.BIN"));
}

// The walk requests every match even after a refusal, and the result reflects only the last
// request.
TEST_F(OfficeProcessTest, KillProcessByNameAnswersWithTheLastRequest) {
  const struct {
    const char* label;
    std::vector<uint32_t> refused;
    bool result;
  } kCases[] = {
      {"all ended", {}, true},
      {"first refused, last ended", {1}, true},
      {"last refused", {3}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    testing::FakeProcessTable table({{1, "mkL.bin"}, {2, "other"}, {3, "mkL.bin"}});
    for (uint32_t id : c.refused) table.RefuseTermination(id);
    testing::ScopedService<testing::FakeProcessTable> use(&table);
    EXPECT_EQ(KillProcessByName("mkL.bin"), c.result);
    EXPECT_EQ(table.terminate_requests(), (std::vector<uint32_t>{1, 3})) << "the walk goes on";
  }
  // The fixture's table holds no entries, so nothing matches and the result is false.
  EXPECT_FALSE(KillProcessByName("mkL.bin")) << "no process matches";
}

// The launcher is looked for by its whole name with the locale's case folding, so capitals match
// but a path does not. Engines are terminated only when the launcher is found.
TEST_F(OfficeProcessTest, StopOfficeEngineKillsEveryEngineOnlyWhileTheLauncherRuns) {
  const std::string launcher = platform::kEngineExeName;
  const std::string engine = platform::kEngineBinName;
  const struct {
    const char* label;
    std::vector<ProcessEntry> entries;
    std::vector<uint32_t> terminated;
  } kCases[] = {
      {"launcher and two engines", {{1, engine}, {2, launcher}, {3, engine}}, {1, 3}},
      {"launcher in capitals", {{1, engine}, {2, testing::FakeLocale().ToUpper(launcher)}}, {1}},
      {"no launcher", {{1, engine}, {3, engine}}, {}},
      {"launcher under a path", {{1, engine}, {2, InFolder(launcher)}}, {}},
      {"launcher without engine", {{2, launcher}}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    testing::FakeProcessTable table(c.entries);
    testing::ScopedService<testing::FakeProcessTable> use(&table);
    StopOfficeEngine();
    EXPECT_EQ(table.terminate_requests(), c.terminated);
  }
}

}  // namespace
}  // namespace mk
