// The Win32 platform files against the real system (Wine in CI): a temporary
// folder, a settings file, stand-in engine processes, child processes.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/file_url.h"
#include "platform/file_url.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "platform/processes.h"
#include "platform/settings_store.h"
#include "supervision/office_process.h"
#include "testing/file_bytes.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/win32/win32_test_support.h"

namespace mk::platform {
namespace {

using mk::StopOfficeEngine;

using testing::win32::IdleProcess;

// Sorts the names so that a listing can be compared whatever order the system returns its entries
// in.
std::vector<std::string> Names(const std::vector<FolderEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  return names;
}

// Asks for the kind of a file, a folder, the folder with a trailing separator, a missing path and
// the empty path; the last two both give kNone rather than a failure.
TEST(FilesWin32Test, KindsOfPaths) {
  testing::TempDir dir;
  std::string file = dir.WriteFile("Report.DOC", "x");
  std::string folder = dir.MakeFolder("sub.doc");
  auto fs = FileSystem::CreateReal();
  EXPECT_EQ(fs->GetPathKind(file), PathKind::kFile);
  EXPECT_EQ(fs->GetPathKind(folder), PathKind::kFolder);
  EXPECT_EQ(fs->GetPathKind(folder + "\\"), PathKind::kFolder);
  EXPECT_EQ(fs->GetPathKind(dir / "none"), PathKind::kNone);
  EXPECT_EQ(fs->GetPathKind(""), PathKind::kNone);
}

// A stamp holds a size and a modification time in nanoseconds; two reads of an untouched file give
// equal stamps.
TEST(FilesWin32Test, AStampTellsARewrittenFileFromTheOldOne) {
  testing::TempDir dir;
  std::string file = dir.WriteFile("out.pdf", "%PDF old");
  auto fs = FileSystem::CreateReal();
  FileStamp before;
  ASSERT_TRUE(fs->GetFileStamp(file, &before));
  // "%PDF old" is 8 bytes, and its rewrite "%PDF new" is too, so only the time can tell the two
  // apart.
  EXPECT_EQ(before.size, 8);
  FileStamp same;
  ASSERT_TRUE(fs->GetFileStamp(file, &same));
  EXPECT_EQ(same, before);

  // The same size, written later: the time tells them apart.
  ::Sleep(50);
  // Comes 50 ms after the first write, so the rewritten file gets a later modified_ns even on a
  // coarse clock.
  dir.WriteFile("out.pdf", "%PDF new");
  FileStamp after;
  ASSERT_TRUE(fs->GetFileStamp(file, &after));
  EXPECT_EQ(after.size, 8);
  EXPECT_GT(after.modified_ns, before.modified_ns);
  EXPECT_NE(after, before);

  // A folder and a missing file both give false: only an existing file has a stamp.
  EXPECT_FALSE(fs->GetFileStamp(dir.path(), &after));
  EXPECT_FALSE(fs->GetFileStamp(dir / "none.pdf", &after));
}

// Files marked hidden and system are still listed, and every entry carries the name it was created
// with.
TEST(FilesWin32Test, ListsEveryEntryWithItsLongNameAndKind) {
  testing::TempDir dir;
  dir.WriteFile("Report.DOC", "x");
  dir.WriteFile("a long name with blanks.document", "x");
  std::string hidden = dir.WriteFile("hidden.doc", "x");
  ::SetFileAttributesA(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  dir.MakeFolder("old.doc");
  auto fs = FileSystem::CreateReal();

  // With and without a trailing separator the same folder is listed.
  for (const std::string& folder : {dir.path(), dir.path() + "\\"}) {
    SCOPED_TRACE(folder);
    std::vector<FolderEntry> entries;
    ASSERT_TRUE(fs->ListFolder(folder, &entries));
    // The expected list is in byte order, which puts ".", "..", and the uppercase "Report.DOC"
    // before the lowercase names.
    EXPECT_EQ(Names(entries),
              (std::vector<std::string>{".", "..", "Report.DOC", "a long name with blanks.document",
                                        "hidden.doc", "old.doc"}));
    for (const auto& e : entries) {
      // The "." and ".." entries count as folders, as does the folder that was made; every other
      // entry must be a file.
      bool folder_entry = e.name == "." || e.name == ".." || e.name == "old.doc";
      EXPECT_EQ(e.kind, folder_entry ? FolderEntry::Kind::kFolder : FolderEntry::Kind::kFile)
          << e.name;
    }
  }
}

// A missing folder, or a path that names a file, gives false and leaves the caller's vector
// exactly as it was.
TEST(FilesWin32Test, AFolderThatCannotBeOpenedLeavesTheListAlone) {
  testing::TempDir dir;
  std::string file = dir.WriteFile("a.doc", "x");
  auto fs = FileSystem::CreateReal();
  std::vector<FolderEntry> entries = {{"kept", FolderEntry::Kind::kFile}};
  EXPECT_FALSE(fs->ListFolder(dir / "none", &entries));
  EXPECT_FALSE(fs->ListFolder(file, &entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "kept");
}

// Inside the redirect the store returns the redirected folder; outside it, the shell's real
// folder, which starts with a drive and ":\" and has no trailing separator.
TEST(SettingsStoreWin32Test, AppDataFolderIsTheShellsRoamingFolder) {
  testing::TempDir dir;
  auto store = SettingsStore::CreateReal();
  {
    testing::WithConfigHome redirect(dir.path());
    EXPECT_EQ(store->AppDataFolder(), dir.path());
  }
  std::string real = store->AppDataFolder();
  ASSERT_GE(real.size(), 3u);
  EXPECT_EQ(real.substr(1, 2), ":\\");
  EXPECT_NE(real.back(), '\\');
}

// The cases check the rules for profile files: trailing blanks are trimmed, "1-3" and 'x' lose
// their quotes, and Long is cut to 2047 characters.
TEST(SettingsStoreWin32Test, ProfileReadsFollowThePrivateProfileRules) {
  testing::TempDir dir;
  const std::string long_value(3000, 'v');
  std::string file = dir.WriteFile("mk.ini",
                                   "[general]\r\n"
                                   "quality = 75 \r\n"
                                   "PageRange=\"1-3\"\r\n"
                                   "Single='x'\r\n"
                                   "Empty=\r\n"
                                   "Long=" +
                                       long_value +
                                       "\r\n"
                                       "Quality=99\r\n"
                                       "[SECURITY]\r\n"
                                       "Printing=-1\r\n"
                                       "[GENERAL]\r\n"
                                       "Late=found\r\n");
  auto store = SettingsStore::CreateReal();
  const struct {
    const char* section;
    const char* key;
    std::string expected;
  } kCases[] = {
      {"GENERAL", "Quality", "75"},  // names without regard to case; the first key wins
      {"GENERAL", "PageRange", "1-3"},   {"GENERAL", "Single", "x"},
      {"GENERAL", "Empty", ""},          {"GENERAL", "Long", long_value.substr(0, 2047)},
      {"GENERAL", "Missing", "default"}, {"NOSECTION", "Quality", "default"},
      {"SECURITY", "Printing", "-1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.section) + "." + c.key);
    EXPECT_EQ(store->ReadProfileString(file, c.section, c.key, "default"), c.expected);
  }
  // A file that does not exist gives the default, just as a missing key or section does.
  EXPECT_EQ(store->ReadProfileString(dir / "none.ini", "GENERAL", "Quality", "50"), "50");
}

// Each read takes the file as it is now, so an edit shows at once and a deleted file gives the
// default.
TEST(SettingsStoreWin32Test, AnEditTakesEffectAtTheNextRead) {
  testing::TempDir dir;
  auto store = SettingsStore::CreateReal();
  std::string file = dir.WriteFile("mk.ini", "[MORVIK_SETTINGS]\r\nTimeout=1\r\n");
  EXPECT_EQ(store->ReadProfileString(file, "MORVIK_SETTINGS", "Timeout", "60000"), "1");
  dir.WriteFile("mk.ini", "[MORVIK_SETTINGS]\r\nTimeout=2\r\n");
  EXPECT_EQ(store->ReadProfileString(file, "MORVIK_SETTINGS", "Timeout", "60000"), "2");
  ::DeleteFileA(file.c_str());
  EXPECT_EQ(store->ReadProfileString(file, "MORVIK_SETTINGS", "Timeout", "60000"), "60000");
}

// The escaped bytes are letters of code page 1252, so the test stops at once when the system uses
// another page.
TEST(LocaleWin32Test, LetterCaseOfTheAnsiCodePage) {
  ASSERT_EQ(::GetACP(), 1252u) << "the cases are written in code page 1252";
  auto locale = Locale::CreateReal();
  EXPECT_EQ(locale->ToUpper("mkl.bin \xe4\xf6\xfc"), "MKL.BIN \xc4\xd6\xdc");
  EXPECT_EQ(locale->ToLower("*.DOC \xc4\xd6\xdc"), "*.doc \xe4\xf6\xfc");
  // The string holds an embedded NUL and has length 3; the conversion keeps the NUL and goes on
  // past it.
  EXPECT_EQ(locale->ToUpper(std::string("a\0b", 3)), std::string("A\0B", 3));
  EXPECT_TRUE(locale->EqualIgnoringCase("TRUE", "true"));
  EXPECT_TRUE(locale->EqualIgnoringCase("\xe4h", "\xc4H"));
  EXPECT_FALSE(locale->EqualIgnoringCase("True", "Tru"));
  EXPECT_FALSE(locale->EqualIgnoringCase("", "False"));
  EXPECT_EQ(locale->DecimalSeparator(), '.');
}

// The current folder is put back before any check runs, so a failing check does not leave the
// process in the temporary folder.
TEST(FileUrlWin32Test, RelativePathsAreMadeFull) {
  testing::TempDir dir;
  char old[MAX_PATH];
  ::GetCurrentDirectoryA(MAX_PATH, old);
  ASSERT_TRUE(::SetCurrentDirectoryA(dir.path().c_str()));
  std::string url = FileUrl("sub\\Report #1 100%.doc");
  ::SetCurrentDirectoryA(old);
  EXPECT_EQ(url, Win32FileUrl(dir / "sub\\Report #1 100%.doc"));
  // Backslashes become slashes and "#" becomes %23, while the blank stays as it is.
  EXPECT_EQ(FileUrl("D:\\Docs\\Report #1.doc"), "file:///D:/Docs/Report %231.doc");
}

// Gives true only when the snapshot has this id under exactly this name, so a process that has
// ended, or one whose id was reused by another program, gives false.
bool Listed(ProcessTable& table, uint32_t id, const std::string& name) {
  std::vector<ProcessEntry> entries;
  EXPECT_TRUE(table.Snapshot(&entries));
  for (const auto& e : entries) {
    if (e.id == id) return e.exe_name == name;
  }
  return false;
}

// Engine names are matched in any case. Ending one of the processes gives it exit code 0 and
// leaves the other running, and an unused id makes Terminate return false.
TEST(ProcessesWin32Test, EngineNamedProcessesAreListedAndTerminatedWithCodeZero) {
  testing::TempDir dir;
  IdleProcess exe(dir.path(), "mkL.exe");
  IdleProcess bin(dir.path(), "MKL.BIN");
  auto table = ProcessTable::CreateReal();
  EXPECT_TRUE(Listed(*table, exe.id(), "mkL.exe"));
  EXPECT_TRUE(Listed(*table, bin.id(), "MKL.BIN"));

  EXPECT_TRUE(table->Terminate(bin.id()));
  EXPECT_EQ(bin.WaitForExit(10000), 0);
  EXPECT_TRUE(exe.Running());
  EXPECT_FALSE(Listed(*table, bin.id(), "MKL.BIN"));
  EXPECT_FALSE(table->Terminate(0x7ffffff0u));  // no such process
}

// Engine binaries are ended only while a launcher named mkL.exe is running. Once it runs, they are
// ended in every folder and in any case, but the launcher itself keeps running.
TEST(ProcessesWin32Test, StopOfficeEngineEndsEveryEngineBinaryWhileItsLauncherRuns) {
  testing::TempDir dir;
  IdleProcess bin1(dir.path(), "mkL.bin");
  IdleProcess bin2(dir.MakeFolder("second"), "mkl.BIN");
  StopOfficeEngine();  // no launcher: nothing happens
  EXPECT_TRUE(bin1.Running());
  EXPECT_TRUE(bin2.Running());

  IdleProcess exe(dir.path(), "mkL.exe");
  StopOfficeEngine();
  EXPECT_EQ(bin1.WaitForExit(10000), 0);
  EXPECT_EQ(bin2.WaitForExit(10000), 0);
  EXPECT_TRUE(exe.Running());
}

// The child ends itself from several threads. The output is "partial" exactly once and the exit
// code is 3, which shows that the flush and the ending each happen only once.
TEST(ProcessControlWin32Test, EndingFromSeveralThreadsFlushesOnceAndEndsWithTheCode) {
  testing::win32::ProcessOptions options;
  options.args = {"end-from-threads"};
  auto result = testing::win32::RunProcess(testing::win32::RolesExePath(), options);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.out, "partial");
  EXPECT_EQ(result.exit_code, 3u);
}

}  // namespace
}  // namespace mk::platform
