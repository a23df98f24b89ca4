/*
 * Tests both URL rules on fixed paths on every platform; the relative-path test, which needs
 * getcwd, runs only off Windows.
 */
#include "platform/file_url.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace mk::platform {
namespace {

// Only '%' and '#' are escaped, so a literal "%23" becomes "%2523" and cannot be read back as '#'.
// '?', blanks and non-ASCII bytes pass through unchanged.
TEST(FileUrlTest, Win32RuleEncodesOnlyHashAndPercent) {
  const struct {
    const char* path;
    const char* url;
  } kCases[] = {
      {"D:\\Docs\\Report #1.doc", "file:///D:/Docs/Report %231.doc"},
      {"\\\\srv\\share\\a.doc", "file://///srv/share/a.doc"},
      {"C:\\100% sure\\a#b#c.doc", "file:///C:/100%25 sure/a%23b%23c.doc"},
      {"C:\\a%23.doc", "file:///C:/a%2523.doc"},
      {"C:\\Übung ?.doc", "file:///C:/Übung ?.doc"},
      {"relative\\a.doc", "file:///relative/a.doc"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Win32FileUrl(c.path), c.url);
  }
}

TEST(FileUrlTest, PosixRuleEncodesEveryByteOutsideTheSafeSet) {
  const struct {
    const char* path;
    const char* url;
  } kCases[] = {
      {"/tmp/Report #1.doc", "file:///tmp/Report%20%231.doc"},
      {"/tmp/100%/a%23.doc", "file:///tmp/100%25/a%2523.doc"},
      {"/tmp/what?.doc", "file:///tmp/what%3F.doc"},
      {"/tmp/\xC3\x9C"
       "bung.doc",
       "file:///tmp/%C3%9Cbung.doc"},
      {"/tmp/a;b&c=d+e,f'g(h)@i:j.doc", "file:///tmp/a%3Bb%26c%3Dd%2Be%2Cf%27g%28h%29%40i%3Aj.doc"},
      {"/A-Z_a-z.0~9/x.doc", "file:///A-Z_a-z.0~9/x.doc"},
      {"//srv/share/a.doc", "file:////srv/share/a.doc"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(PosixFileUrl(c.path), c.url);
  }
}

#ifndef _WIN32
// The expected URL is built with PosixFileUrl itself, so only the joining of getcwd's folder and
// the path is under test.
TEST(FileUrlTest, MakesARelativePathAbsoluteAgainstTheCurrentFolder) {
  char buffer[4096];
  ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
  std::string folder = buffer;
  if (folder.back() != '/') folder += '/';
  EXPECT_EQ(FileUrl("sub dir/a.doc"), PosixFileUrl(folder + "sub dir/a.doc"));
  EXPECT_EQ(FileUrl("/abs/a #.doc"), "file:///abs/a%20%23.doc");
}
#endif

}  // namespace
}  // namespace mk::platform
