/*
 * Tests the POSIX settings store against the real environment and file system. It covers how the
 * folder is chosen under combinations of XDG_CONFIG_HOME and HOME. It also covers profile reads,
 * permission checks and concurrent reads over a temporary ini file.
 */
#include "platform/settings_store.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "testing/file_bytes.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/unreadable.h"

namespace mk::platform {
namespace {

using testing::TempDir;
using testing::WithEnv;

TEST(SettingsStorePosixTest, AppDataFolderFollowsXdgThenHomeThenPasswordDatabase) {
  // The expected fallback when HOME is unset or empty, taken from the password database as the
  // store does.
  const std::string user_home = ::getpwuid(::getuid())->pw_dir;
  // A relative XDG value is ignored and empty HOME counts as unset. Trailing slashes are stripped,
  // so HOME "/" gives "/.config".
  const struct {
    const char* xdg;
    const char* home;
    std::string folder;
  } kCases[] = {
      {"/tmp/config", "/home/a", "/tmp/config"},
      {"/tmp/config//", "/home/a", "/tmp/config"},
      {"relative/config", "/home/a", "/home/a/.config"},
      {"", "/home/a/", "/home/a/.config"},
      {nullptr, "/home/a", "/home/a/.config"},
      {nullptr, "/", "/.config"},
      {nullptr, "", user_home + "/.config"},
      {nullptr, nullptr, user_home + "/.config"},
  };
  auto store = SettingsStore::CreateReal();
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("XDG_CONFIG_HOME=") + (c.xdg ? c.xdg : "(unset)") +
                 " HOME=" + (c.home ? c.home : "(unset)"));
    WithEnv xdg("XDG_CONFIG_HOME", c.xdg);
    WithEnv home("HOME", c.home);
    // The store reads the environment on each call, so one store serves every case.
    EXPECT_EQ(store->AppDataFolder(), c.folder);
  }
}

class ProfileFileTest : public ::testing::Test {
 protected:
  std::string Read(const std::string& key, const std::string& file) {
    return store_->ReadProfileString(file, "GENERAL", key, "default");
  }

  TempDir dir_;
  std::unique_ptr<SettingsStore> store_ = SettingsStore::CreateReal();
  // A lower-case section, quoted value and CRLF endings, so reading GENERAL/quality checks case
  // folding, quote removal and trimming of the carriage return.
  const std::string ini_text_ = "[general]\r\nQuality = \"80\"\r\n";
  // Declared after ini_text_ and dir_, because members initialize in declaration order and this
  // one uses both.
  const std::string ini_ = dir_.WriteFile("MorvikMaker/mk.ini", ini_text_);
};

TEST_F(ProfileFileTest, ReadsTheFileAfreshAndNeverWritesIt) {
  EXPECT_EQ(Read("quality", ini_), "80");
  EXPECT_EQ(Read("PageRange", ini_), "default");
  // The file's bytes are unchanged after the reads.
  EXPECT_EQ(testing::ReadFileBytes(ini_), ini_text_);

  // Rewritten with a new value; the next read must see 90, so nothing is cached.
  dir_.WriteFile("MorvikMaker/mk.ini", "[GENERAL]\nQuality=90\n");
  EXPECT_EQ(Read("Quality", ini_), "90");
  ASSERT_EQ(::unlink(ini_.c_str()), 0);
  EXPECT_EQ(Read("Quality", ini_), "default");
}

TEST_F(ProfileFileTest, OthersMayReadWhenTheGroupOrEverybodyMay) {
  const struct {
    mode_t mode;
    bool others_may_read;
  } kCases[] = {{0600, false}, {0400, false}, {0700, false}, {0640, true},
                {0604, true},  {0644, true},  {0060, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(chmod(ini_.c_str(), c.mode), 0);
    EXPECT_EQ(store_->OthersMayRead(ini_), c.others_may_read);
  }
  EXPECT_FALSE(store_->OthersMayRead(dir_ / "missing.ini"));
}

TEST_F(ProfileFileTest, FileThatCannotBeReadGivesTheDefault) {
  // A folder and an empty path both fall back to the default.
  EXPECT_EQ(Read("Quality", dir_ / "MorvikMaker"), "default");
  EXPECT_EQ(Read("Quality", ""), "default");

  testing::ScopedUnreadable unreadable(ini_);
  // Skipped where permissions do not stop this process, as for a superuser.
  if (!unreadable.active()) GTEST_SKIP() << "the system lets this process read every file";
  EXPECT_EQ(Read("Quality", ini_), "default");
}

TEST_F(ProfileFileTest, OverlappingReadsFromThreadsAgree) {
  auto reader = [this] {
    // ASSERT_EQ inside the lambda returns only from the lambda, so a failing thread still reaches
    // join.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(Read("Quality", ini_), "80");
  };
  std::vector<std::thread> threads;
  // Four threads making 200 reads each over the same file must all see 80.
  for (int t = 0; t < 4; ++t) threads.emplace_back(reader);
  for (std::thread& t : threads) t.join();
}

}  // namespace
}  // namespace mk::platform
