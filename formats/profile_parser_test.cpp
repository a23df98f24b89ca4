/*
 * Checks FindProfileString against the profile rules through a table of cases, each a text, a key
 * looked up in section GENERAL and the value expected back, and then checks that the default obeys
 * the same length limit. Names are compared through EqualIgnoringCaseIn over a fake locale, and
 * the cases in other letter case expect that comparer to ignore case.
 */
#include "formats/profile_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/fake_locale.h"

namespace mk::platform {
namespace {

TEST(ProfileParserTest, FindsValuesByTheProfileRules) {
  // Lengths chosen around the 2047-byte limit: 3000 runs past it; 2046 plus a two-byte character
  // puts its second byte at 2048, so it is dropped; 2045 plus a four-byte character spans 2046 to
  // 2049 and is dropped; 2045 plus a two-byte character ends exactly at 2047 and stays.
  const std::string x3000(3000, 'x');
  const std::string x2047(2047, 'x');
  const std::string x2046(2046, 'x');
  const std::string x2045(2045, 'x');
  // A row whose expected value is "dflt" means the lookup found no section or no key, while an
  // expected "" means a key with an empty value was found.
  const struct {
    const char* name;
    std::string text;
    std::string key;  // in section GENERAL, default "dflt"
    // The exact string FindProfileString must return, after trimming, quote removal and cutting.
    std::string value;
  } kCases[] = {
      {"plain", "[GENERAL]\r\nQuality=80\r\n", "Quality", "80"},
      {"last line without line end", "[GENERAL]\nQuality=80", "Quality", "80"},
      {"section name in other case", "[general]\nQuality=80\n", "Quality", "80"},
      {"key name in other case", "[GENERAL]\nquality=80\n", "QUALITY", "80"},
      {"blanks around names and value", " \t[ GENERAL ] \r\n  Quality \t=  80 \t\r\n", "Quality",
       "80"},
      {"missing key", "[GENERAL]\nQuality=80\n", "PageRange", "dflt"},
      {"missing section", "[SECURITY]\nQuality=80\n", "Quality", "dflt"},
      {"empty text", "", "Quality", "dflt"},
      {"empty value is not the default", "[GENERAL]\nQuality=\n", "Quality", ""},
      {"blank value is empty", "[GENERAL]\nQuality=   \r\n", "Quality", ""},
      {"double quotes", "[GENERAL]\nPageRange=\"1-3\"\n", "PageRange", "1-3"},
      {"single quotes", "[GENERAL]\nPageRange='1-3'\n", "PageRange", "1-3"},
      {"blanks inside quotes stay", "[GENERAL]\nPageRange=\" 1-3 \"\n", "PageRange", " 1-3 "},
      {"one pair of quotes only", "[GENERAL]\nPageRange=\"\"1\"\"\n", "PageRange", "\"1\""},
      {"quotes that do not pair", "[GENERAL]\nPageRange=\"1'\n", "PageRange", "\"1'"},
      {"a lone quote", "[GENERAL]\nPageRange=\"\n", "PageRange", "\""},
      {"empty quotes", "[GENERAL]\nPageRange=\"\"\n", "PageRange", ""},
      {"split at the first equals sign", "[GENERAL]\nPageRange==a=b\n", "PageRange", "=a=b"},
      {"semicolon inside a value", "[GENERAL]\nPageRange=1;3\n", "PageRange", "1;3"},
      {"comment line", "[GENERAL]\n;Quality=5\n  ; Quality=6\nQuality=7\n", "Quality", "7"},
      {"commented key only", "[GENERAL]\n;Quality=5\n", "Quality", "dflt"},
      {"first key wins", "[GENERAL]\nQuality=1\nquality=2\n", "Quality", "1"},
      {"first section wins", "[GENERAL]\nQuality=1\n[OTHER]\n[general]\nQuality=2\nPageRange=3\n",
       "PageRange", "dflt"},
      {"keys of other sections", "[SECURITY]\nQuality=1\n[GENERAL]\nPrinting=2\n", "Quality",
       "dflt"},
      {"keys above every section", "Quality=1\n[GENERAL]\n", "Quality", "dflt"},
      {"line without equals sign", "[GENERAL]\nQuality\nQuality=3\n", "Quality", "3"},
      {"bracket line without close", "[GENERAL]\n[GENERAL\nQuality=3\n", "Quality", "3"},
      {"byte order mark", "\xEF\xBB\xBF[GENERAL]\nQuality=80\n", "Quality", "80"},
      {"long value is cut", "[GENERAL]\nPageRange=" + x3000 + "\n", "PageRange", x2047},
      {"long quoted value is cut", "[GENERAL]\nPageRange=\"" + x3000 + "\"\n", "PageRange", x2047},
      {"value of the longest length", "[GENERAL]\nPageRange=" + x2047 + "\n", "PageRange", x2047},
      {"a character the limit would split is dropped",
       "[GENERAL]\nPageRange=" + x2046 + "\xC3\xA9\n", "PageRange", x2046},
      {"a four-byte character the limit would split is dropped",
       "[GENERAL]\nPageRange=" + x2045 + "\xF0\x9F\x98\x80\n", "PageRange", x2045},
      {"a character that ends at the limit stays", "[GENERAL]\nPageRange=" + x2045 + "\xC3\xA9!\n",
       "PageRange", x2045 + "\xC3\xA9"},
      {"bytes that form no character are cut at the limit",
       "[GENERAL]\nPageRange=" + x2046 + "\x80\x80\n", "PageRange", x2046 + "\x80"},
  };
  testing::FakeLocale locale;
  const auto names = EqualIgnoringCaseIn(locale);
  for (const auto& c : kCases) {
    // Prefixes any failure below with the case name so the failing row can be told apart;
    // EXPECT_EQ lets the loop go on to the remaining cases.
    SCOPED_TRACE(c.name);
    // Every row reads the same section and default, so only text and key vary between cases.
    EXPECT_EQ(FindProfileString(c.text, "GENERAL", c.key, "dflt", names), c.value);
  }
}

// Empty text has no section, so the 3000-byte default is returned and must come back as its first
// 2047 bytes, the same cut a found value gets.
TEST(ProfileParserTest, DefaultIsCutLikeAValue) {
  testing::FakeLocale locale;
  const auto names = EqualIgnoringCaseIn(locale);
  EXPECT_EQ(FindProfileString("", "GENERAL", "PageRange", std::string(3000, 'd'), names),
            std::string(2047, 'd'));
}

}  // namespace
}  // namespace mk::platform
