/*
 * Checks that FileUrl joins a relative path to getcwd's folder with one slash, and escapes the
 * blank and '#' of an absolute path.
 */
#include "platform/file_url.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "formats/file_url.h"

namespace mk::platform {
namespace {

TEST(FileUrlTest, MakesARelativePathAbsoluteAgainstTheCurrentFolder) {
  char buffer[4096];
  ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
  std::string folder = buffer;
  if (folder.back() != '/') folder += '/';
  EXPECT_EQ(FileUrl("sub dir/a.doc"), PosixFileUrl(folder + "sub dir/a.doc"));
  EXPECT_EQ(FileUrl("/abs/a #.doc"), "file:///abs/a%20%23.doc");
}

}  // namespace
}  // namespace mk::platform
