#include "formats/file_url.h"

#include <gtest/gtest.h>

namespace mk::platform {
namespace {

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

TEST(FileUrlTest, PathOfALocalFileUrlIsItsDecodedPath) {
  const struct {
    const char* url;
    const char* path;
  } kCases[] = {
      {"file:///tmp/Report%20%231.doc", "/tmp/Report #1.doc"},
      {"file:///tmp/100%25/a%2523.doc", "/tmp/100%/a%23.doc"},
      {"file:///tmp/%c3%9cbung%C3%9C.doc", "/tmp/\xC3\x9C"
                                           "bung\xC3\x9C.doc"},
      {"file:///tmp/a%2", "/tmp/a%2"},
      {"file:///tmp/a%zz%4", "/tmp/a%zz%4"},
      {"file:///tmp/%%41", "/tmp/%A"},
      {"file:///tmp/raw #?", "/tmp/raw #?"},
      {"file://%2Fabs", "/abs"},
      {"file:////srv/share/a.doc", "//srv/share/a.doc"},
      {"file:///C:/Docs/a.doc", "/C:/Docs/a.doc"},
      {"file://host/tmp/a.doc", ""},
      {"file://", ""},
      {"FILE:///tmp/a.doc", ""},
      {"private:factory/swriter", ""},
      {"/tmp/a.doc", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(PathOfFileUrl(c.url), c.path);
  }
  // Holds every byte from 1 to 255 plus a trailing NUL. The NUL is appended as std::string(1,
  // '\0') because a literal would end there. Encoding and then decoding must give back the same
  // bytes.
  const std::string every_byte = [] {
    std::string path = "/";
    for (int byte = 1; byte < 256; ++byte) path.push_back(static_cast<char>(byte));
    return path + std::string(1, '\0');
  }();
  EXPECT_EQ(PathOfFileUrl(PosixFileUrl(every_byte)), every_byte);
}

}  // namespace
}  // namespace mk::platform
