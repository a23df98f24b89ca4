/*
 * Tests the real file system on POSIX in a temporary folder. FilesPosixTest builds a fixed tree of
 * files, folders and symbolic links in SetUp, then checks path kinds, folder listings, stamps, and
 * placing a file that comes from another file system. ClaimsPosixTest checks name claims. It plays
 * the claims of other processes with forked children that claim a name and wait to be killed. It
 * looks for the hidden claim file that ClaimFileExists names. Each test gets its own fixture, so
 * its folder and FileSystem are its own.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/name_claims.h"
#include "testing/file_bytes.h"
#include "testing/temp_dir.h"
#include "testing/unreadable.h"

namespace mk::platform {
namespace {

using Kind = FolderEntry::Kind;
using testing::TempDir;

class FilesPosixTest : public ::testing::Test {
 protected:
  // The links are relative, so they resolve inside dir_. folder_link and loop point at folders,
  // and loop points at its own folder. dangling.doc points at a name that is never made.
  void SetUp() override {
    dir_.WriteFile("doc.odt", "x");
    dir_.WriteFile(".hidden.doc", "x");
    dir_.WriteFile("sub/inner.doc", "x");
    dir_.MakeFolder("report.doc");
    ASSERT_EQ(::symlink("sub", (dir_ / "folder_link").c_str()), 0);
    ASSERT_EQ(::symlink("doc.odt", (dir_ / "file_link.doc").c_str()), 0);
    ASSERT_EQ(::symlink("gone.doc", (dir_ / "dangling.doc").c_str()), 0);
    ASSERT_EQ(::symlink(".", (dir_ / "loop").c_str()), 0);
  }

  TempDir dir_;
  std::unique_ptr<FileSystem> files_ = FileSystem::CreateReal();
};

TEST_F(FilesPosixTest, PathKindFollowsLinks) {
  // A trailing slash still names a folder. "doc.odt/x" runs through a file, and the empty path
  // names nothing, so both give kNone.
  const struct {
    std::string path;
    PathKind kind;
  } kCases[] = {
      {dir_ / "doc.odt", PathKind::kFile},
      {dir_ / ".hidden.doc", PathKind::kFile},
      {dir_.path(), PathKind::kFolder},
      {dir_.path() + "/", PathKind::kFolder},
      {dir_ / "report.doc", PathKind::kFolder},
      {dir_ / "folder_link", PathKind::kFolder},
      {dir_ / "file_link.doc", PathKind::kFile},
      {dir_ / "dangling.doc", PathKind::kNone},
      {dir_ / "missing.doc", PathKind::kNone},
      {dir_ / "doc.odt/x", PathKind::kNone},
      {"", PathKind::kNone},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(files_->GetPathKind(c.path), c.kind);
  }
}

TEST_F(FilesPosixTest, ListsEveryEntryWithLinksToFoldersMarked) {
  // The folder is listed both with and without a trailing slash, and both spellings must give the
  // same entries.
  for (std::string folder : {dir_.path(), dir_.path() + "/"}) {
    SCOPED_TRACE(folder);
    // The stale entry is absent from the expected list, so a successful listing must not keep what
    // entries held before.
    std::vector<FolderEntry> entries = {{"stale", Kind::kFile}};
    ASSERT_TRUE(files_->ListFolder(folder, &entries));
    std::vector<std::pair<std::string, Kind>> got;
    for (const FolderEntry& e : entries) got.emplace_back(e.name, e.kind);
    // The file system gives entries in its own order, so they are sorted before the comparison.
    std::sort(got.begin(), got.end());
    // A dangling link is listed as a file. A link to a folder, even to the folder itself, is
    // kFolderLink, which a walk does not descend into.
    const std::vector<std::pair<std::string, Kind>> expected = {
        {".", Kind::kFolder},
        {"..", Kind::kFolder},
        {".hidden.doc", Kind::kFile},
        {"dangling.doc", Kind::kFile},
        {"doc.odt", Kind::kFile},
        {"file_link.doc", Kind::kFile},
        {"folder_link", Kind::kFolderLink},
        {"loop", Kind::kFolderLink},
        {"report.doc", Kind::kFolder},
        {"sub", Kind::kFolder},
    };
    EXPECT_EQ(got, expected);
  }
}

TEST_F(FilesPosixTest, FolderThatCannotBeOpenedLeavesEntriesUntouched) {
  const std::vector<FolderEntry> before = {{"kept", Kind::kFile}};
  // The three cases are a missing folder, a regular file and the empty path. None can be opened as
  // a folder.
  for (std::string folder : {dir_ / "missing", dir_ / "doc.odt", std::string()}) {
    SCOPED_TRACE(folder);
    std::vector<FolderEntry> entries = before;
    EXPECT_FALSE(files_->ListFolder(folder, &entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "kept");
  }
}

TEST_F(FilesPosixTest, UnreadableFolderCannotBeListedButIsAFolder) {
  testing::ScopedUnreadable unreadable(dir_ / "sub");
  if (!unreadable.active()) GTEST_SKIP() << "the system lets this process read every folder";
  std::vector<FolderEntry> entries;
  EXPECT_FALSE(files_->ListFolder(dir_ / "sub", &entries));
  // The folder's kind is still read even though its entries cannot be.
  EXPECT_EQ(files_->GetPathKind(dir_ / "sub"), PathKind::kFolder);
}

TEST_F(FilesPosixTest, StampChangesWhenAFileIsRewritten) {
  FileStamp before, after;
  // The link points at doc.odt, whose content "x" is one byte.
  ASSERT_TRUE(files_->GetFileStamp(dir_ / "file_link.doc", &before));  // through the link
  EXPECT_EQ(before.size, 1);
  EXPECT_FALSE(files_->GetFileStamp(dir_ / "sub", &after));
  EXPECT_FALSE(files_->GetFileStamp(dir_ / "dangling.doc", &after));
  // A rewrite of the same size: only the time tells it apart.
  struct timespec old_time[2] = {{1000000000, 0}, {1000000000, 0}};
  // Both times are set to a fixed moment well before the rewrite. The rewrite keeps one byte, so
  // only modified_ns can differ.
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / "doc.odt").c_str(), old_time, 0), 0);
  ASSERT_TRUE(files_->GetFileStamp(dir_ / "doc.odt", &before));
  dir_.WriteFile("doc.odt", "y");
  ASSERT_TRUE(files_->GetFileStamp(dir_ / "doc.odt", &after));
  EXPECT_NE(before, after);
}

TEST_F(FilesPosixTest, AFileFromAnotherFileSystemTakesANameAsLongAsTheFolderTakes) {
  // Its copy is made under a hidden name beside the target first, which
  // must fit the folder too.
  struct stat shm, here;
  // The test is skipped unless /dev/shm exists on another device than dir_. This forces PlaceFile
  // to copy instead of rename.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(dir_.path().c_str(), &here) != 0 ||
      shm.st_dev == here.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  const std::string written = "/dev/shm/mk-files-test-" + std::to_string(::getpid());
  FILE* file = std::fopen(written.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("%PDF-1.4 whole", file);
  std::fclose(file);
  // The name is padded with x so that, with ".pdf", it reaches LongestFileName.
  const std::string name = std::string(LongestFileName(dir_.path()) - 4, 'x') + ".pdf";

  std::string error;
  EXPECT_TRUE(files_->PlaceFile(written, dir_ / name, &error)) << error;
  EXPECT_EQ(testing::ReadFileBytes(dir_ / name), "%PDF-1.4 whole");
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(files_->ListFolder(dir_.path(), &entries));
  // No entry starting with ".x" may remain, so the hidden copy made beside the target is gone once
  // it has the name.
  for (const FolderEntry& entry : entries) EXPECT_NE(entry.name.rfind(".x", 0), 0u) << entry.name;
  // written is removed even though it lay on the other file system.
  EXPECT_NE(::access(written.c_str(), F_OK), 0);
}

// Claims of other processes are played by children: a claim lives as long
// as its process, however that ends.
class ClaimsPosixTest : public ::testing::Test {
 protected:
  /// Starts a child that claims path, tells us, and waits to be killed.
  pid_t ChildHoldingClaim(const std::string& path) {
    // The pipe reports whether the child's claim went through. The parent's read blocks until the
    // child writes, so a returned pid already holds its claim.
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
      // The child makes its own FileSystem, so the claim belongs to a process other than the
      // test's.
      const bool claimed =
          FileSystem::CreateReal()->ClaimName(path, nullptr) == ClaimResult::kClaimed;
      char answer = claimed ? 'y' : 'n';
      if (::write(ready[1], &answer, 1) != 1) ::_exit(1);
      // The child waits here until EndChild's SIGKILL.
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    const bool told = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
    ::close(ready[0]);
    // A child that failed to claim is still waiting in pause, so it is killed and reaped before -1
    // is returned.
    if (!told && child > 0) EndChild(child);
    return told ? child : -1;
  }

  // waitpid reaps the killed child, so its process has ended and its claim is void when this
  // returns.
  static void EndChild(pid_t child) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }

  // The claim file for a name is that name with a leading dot and ".mk-claim" appended, in dir_.
  bool ClaimFileExists(const std::string& name) {
    return ::access((dir_ / ("." + name + ".mk-claim")).c_str(), F_OK) == 0;
  }

  static ClaimResult Claim(FileSystem& files, const std::string& path) {
    return files.ClaimName(path, nullptr);
  }

  TempDir dir_;
  std::unique_ptr<FileSystem> files_ = FileSystem::CreateReal();
};

TEST_F(ClaimsPosixTest, AClaimedNameIsTakenUntilItIsGivenBack) {
  const std::string pdf = dir_ / "report.pdf";
  ASSERT_EQ(Claim(*files_, pdf), ClaimResult::kClaimed);
  // Nothing shows under the name itself while it is claimed.
  EXPECT_EQ(files_->GetPathKind(pdf), PathKind::kNone);
  // A second FileSystem in the same process also sees the name as taken.
  EXPECT_EQ(Claim(*FileSystem::CreateReal(), pdf), ClaimResult::kTaken);

  files_->ReleaseClaim(pdf);
  // Giving the claim back removes its claim file.
  EXPECT_FALSE(ClaimFileExists("report.pdf"));
  EXPECT_EQ(Claim(*FileSystem::CreateReal(), pdf), ClaimResult::kClaimed);
}

TEST_F(ClaimsPosixTest, ANameTakenByAnythingIsNotClaimedAndLeavesNoClaimFile) {
  dir_.WriteFile("report.pdf", "%PDF");
  dir_.MakeFolder("folder.pdf");
  ASSERT_EQ(::symlink((dir_ / "nowhere").c_str(), (dir_ / "dangling.pdf").c_str()), 0);
  ASSERT_EQ(::symlink((dir_ / "report.pdf").c_str(), (dir_ / "link.pdf").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir_ / "fifo.pdf").c_str(), 0600), 0);
  // A dangling link and a FIFO count as taken too. No claim file is made for any of the five
  // names.
  for (const char* name : {"report.pdf", "folder.pdf", "dangling.pdf", "link.pdf", "fifo.pdf"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Claim(*files_, dir_ / name), ClaimResult::kTaken);
    EXPECT_FALSE(ClaimFileExists(name));
  }
}

TEST_F(ClaimsPosixTest, WhatStandsUnderAClaimsNameIsNeverOpenedForLongNorRemoved) {
  // Anyone who may write the folder may put these there: a FIFO would hold an
  // open that waits for a writer for ever.
  const std::string fifo_claim = dir_ / ".fifo.pdf.mk-claim";
  const std::string folder_claim = dir_ / ".folder.pdf.mk-claim";
  const std::string link_claim = dir_ / ".link.pdf.mk-claim";
  // A FIFO, a folder and a link stand where three claim files would go. The link points at target,
  // which must survive unchanged.
  ASSERT_EQ(::mkfifo(fifo_claim.c_str(), 0600), 0);
  dir_.MakeFolder(".folder.pdf.mk-claim");
  ASSERT_EQ(::symlink((dir_ / "target").c_str(), link_claim.c_str()), 0);
  const std::string target = dir_.WriteFile("target", "a person's file");

  // The first claim sweeps the folder: none of them is a void claim.
  EXPECT_EQ(Claim(*files_, dir_ / "report.pdf"), ClaimResult::kClaimed);
  for (const char* name : {"fifo.pdf", "folder.pdf", "link.pdf"}) {
    SCOPED_TRACE(name);
    // Something the claim code cannot check counts as a live claim, and it stays in place.
    EXPECT_EQ(Claim(*files_, dir_ / name), ClaimResult::kTaken)
        << "a claim that cannot be checked holds";
    EXPECT_TRUE(ClaimFileExists(name));
  }
  // Nothing was written through link_claim to the file it points at.
  EXPECT_EQ(testing::ReadFileBytes(target), "a person's file");
}

TEST_F(ClaimsPosixTest, AClaimLastsAsLongAsItsProcess) {
  const std::string pdf = dir_ / "report.pdf";
  const pid_t holder = ChildHoldingClaim(pdf);
  ASSERT_GT(holder, 0);
  // The child holds the claim while the parent tries for the same name.
  EXPECT_EQ(Claim(*files_, pdf), ClaimResult::kTaken);

  // Killed, the holder leaves its claim file behind, and the claim is void.
  EndChild(holder);
  EXPECT_TRUE(ClaimFileExists("report.pdf"));
  // Although the file is still there, the claim succeeds because its holder has ended. Releasing
  // then removes the old file as well.
  EXPECT_EQ(Claim(*files_, pdf), ClaimResult::kClaimed);
  files_->ReleaseClaim(pdf);
  EXPECT_FALSE(ClaimFileExists("report.pdf"));
}

TEST_F(ClaimsPosixTest, TheFirstClaimInAFolderSweepsTheClaimFilesOfKilledRuns) {
  const pid_t killed = ChildHoldingClaim(dir_ / "killed.pdf");
  const pid_t alive = ChildHoldingClaim(dir_ / "alive.pdf");
  ASSERT_GT(killed, 0);
  ASSERT_GT(alive, 0);
  EndChild(killed);
  // This name ends in "-keep" after ".mk-claim", so the sweep must leave it alone.
  dir_.WriteFile(".notes.txt.mk-claim-keep", "a person's file");

  // The first claim in dir_ sweeps the folder. killed.pdf's claim file goes, while alive.pdf's
  // stays and still holds.
  EXPECT_EQ(Claim(*files_, dir_ / "report.pdf"), ClaimResult::kClaimed);
  EXPECT_FALSE(ClaimFileExists("killed.pdf"));
  EXPECT_TRUE(ClaimFileExists("alive.pdf"));
  EXPECT_EQ(::access((dir_ / ".notes.txt.mk-claim-keep").c_str(), F_OK), 0);
  EXPECT_EQ(Claim(*files_, dir_ / "alive.pdf"), ClaimResult::kTaken);
  EndChild(alive);
}

TEST_F(ClaimsPosixTest, ANameAsLongAsTheFolderTakesIsClaimedAndHeld) {
  // Its claim file beside it would be longer than the folder takes.
  const std::string x = std::string(LongestFileName(dir_.path()) - 5, 'x');
  const std::string held = dir_ / (x + "a.pdf");
  const std::string killed = dir_ / (x + "b.pdf");
  const pid_t holder = ChildHoldingClaim(held);
  const pid_t gone = ChildHoldingClaim(killed);
  ASSERT_GT(holder, 0);
  ASSERT_GT(gone, 0);
  EndChild(gone);

  // Names that differ only at their end are claimed apart, and the claim of
  // a killed run is swept as any other.
  EXPECT_EQ(Claim(*files_, held), ClaimResult::kTaken);
  // The only difference is the last letter before ".pdf", yet the names are claimed apart.
  EXPECT_EQ(Claim(*files_, killed), ClaimResult::kClaimed);
  files_->ReleaseClaim(killed);
  EndChild(holder);
  // A fresh FileSystem, as a later run would have, claims the name once its holder has been
  // killed.
  std::unique_ptr<FileSystem> later_run = FileSystem::CreateReal();
  EXPECT_EQ(Claim(*later_run, held), ClaimResult::kClaimed);
  later_run->ReleaseClaim(held);
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(files_->ListFolder(dir_.path(), &entries));
  // Neither claim of the long names leaves anything in dir_.
  EXPECT_EQ(entries.size(), 2u) << "only . and .. are left";
}

TEST_F(ClaimsPosixTest, ANameTheSystemCannotTellAboutFailsWithTheSystemsText) {
  dir_.WriteFile("file", "");
  const std::string closed = dir_.MakeFolder("closed");
  testing::ScopedUnreadable unsearchable(closed);
  // The cases are one character past the longest name, a path through a file, and a folder that
  // cannot be searched. reason must be the system's error text for each.
  const struct {
    std::string path;
    const char* reason;
  } kCases[] = {
      {dir_ / std::string(LongestFileName(dir_.path()) + 1, 'x'), "File name too long"},
      {dir_ / "file/report.pdf", "Not a directory"},
      {closed + "/report.pdf", "Permission denied"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    // The unsearchable case is skipped when ScopedUnreadable could not take effect.
    if (c.path.rfind(closed, 0) == 0 && !unsearchable.active()) continue;
    std::string reason;
    EXPECT_EQ(files_->ClaimName(c.path, &reason), ClaimResult::kFailed);
    EXPECT_EQ(reason, c.reason);
  }
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(files_->ListFolder(dir_.path(), &entries));
  EXPECT_EQ(entries.size(), 4u) << "no claim file is left beside ., .., file and closed";
}

TEST_F(ClaimsPosixTest, ARunCutShortDropsEveryClaimItHoldsAndTakesNoneAfter) {
  // More claims than engines may hold at once, and then some.
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(Claim(*files_, dir_ / (std::to_string(i) + ".pdf")), ClaimResult::kClaimed);
  }
  // Threads that convert go on claiming while the run is cut short.
  std::atomic<bool> dropped{false};
  std::vector<std::thread> claimants;
  for (int t = 0; t < 3; ++t) {
    claimants.emplace_back([&, t] {
      // Each thread stops only once the drop has happened and it has made at least 50 claims.
      // Claims are therefore under way while DropClaimsNow runs.
      for (int i = 0; !dropped || i < 50; ++i) {
        Claim(*files_, dir_ / ("t" + std::to_string(t) + "-" + std::to_string(i) + ".pdf"));
      }
    });
  }
  // This gives the threads time to start claiming before the drop.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Claims made after this fail, so the threads' later attempts leave no file.
  files_->DropClaimsNow();
  dropped = true;
  for (std::thread& claimant : claimants) claimant.join();

  std::vector<FolderEntry> entries;
  ASSERT_TRUE(files_->ListFolder(dir_.path(), &entries));
  // None of the 100 claims, and none of the threads' claims, leaves a claim file.
  EXPECT_EQ(entries.size(), 2u) << "only . and .. are left";
  std::string reason;
  EXPECT_EQ(files_->ClaimName(dir_ / "late.pdf", &reason), ClaimResult::kFailed);
  // Once the claims are dropped, a claim fails with this fixed text.
  EXPECT_EQ(reason, "the run is ending");
}

}  // namespace
}  // namespace mk::platform
