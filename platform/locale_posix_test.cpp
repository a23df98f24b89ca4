#include "platform/locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace mk::platform {
namespace {

using testing::WithEnv;

// Each real Locale sets the process's locale from the environment; put the
// test program's back afterwards.
class LocalePosixTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = std::setlocale(LC_ALL, nullptr); }
  void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

  std::unique_ptr<Locale> LocaleFor(const char* name) {
    WithEnv all("LC_ALL", name);
    return Locale::CreateReal();
  }

 private:
  std::string saved_;
};

TEST_F(LocalePosixTest, LetterCaseMapsDecodedCharacters) {
  auto locale = LocaleFor("C.UTF-8");
  const struct {
    std::string text, upper, lower;
  } kCases[] = {
      {"Straße.DOC", "STRAßE.DOC", "straße.doc"},
      {"Ärger über Öl", "ÄRGER ÜBER ÖL", "ärger über öl"},
      {"*.Pdf?", "*.PDF?", "*.pdf?"},
      // Bytes that are no UTF-8 stay as they are; what follows still maps.
      {"a\xFF"
       "b\xC3",
       "A\xFF"
       "B\xC3",
       "a\xFF"
       "b\xC3"},
      {std::string("a\0B", 3), std::string("A\0B", 3), std::string("a\0b", 3)},
      {"", "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(locale->ToUpper(c.text), c.upper);
    EXPECT_EQ(locale->ToLower(c.text), c.lower);
  }
}

TEST_F(LocalePosixTest, ControlCharactersAreEscapedAsLsEscapesThem) {
  const struct {
    const char* locale;
    std::string text, shown;
  } kCases[] = {
      {"C.UTF-8", "a\nb\rc\td\ae\bf\vg\fh", "a\\nb\\rc\\td\\ae\\bf\\vg\\fh"},
      {"C.UTF-8", "x\033[2J\033]0;t\007y", "x\\033[2J\\033]0;t\\ay"},
      {"C.UTF-8", "del\x7F\x01", "del\\177\\001"},
      // A C1 control is two bytes in UTF-8, each written in octal.
      {"C.UTF-8", "csi\xC2\x9BK", "csi\\302\\233K"},
      // Printable characters, blanks and backslashes stay; so do bytes
      // that decode as no character.
      {"C.UTF-8", "B\xC3\xA4r \\ \xE2\x82\xAC \xFF", "B\xC3\xA4r \\ \xE2\x82\xAC \xFF"},
      {"C", "a\nb \xC3\xA4 \xC2\x9B", "a\\nb \xC3\xA4 \xC2\x9B"},
      {"C.UTF-8", "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.shown);
    auto locale = LocaleFor(c.locale);
    EXPECT_EQ(EscapeControlCharacters(c.text, *locale), c.shown);
  }
}

TEST_F(LocalePosixTest, ComparesWithoutRegardToCase) {
  auto locale = LocaleFor("C.UTF-8");
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } kCases[] = {
      {"True", "tRUE", true}, {"ÄRGER", "ärger", true}, {"False", "False ", false},
      {"True", "Tru", false}, {"", "", true},           {"\xFF", "\xFF", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(locale->EqualIgnoringCase(c.a, c.b), c.equal);
  }
}

TEST_F(LocalePosixTest, DecimalSeparatorIsThePointInTheCLocale) {
  EXPECT_EQ(LocaleFor("C.UTF-8")->DecimalSeparator(), '.');
  EXPECT_EQ(LocaleFor("C")->DecimalSeparator(), '.');
}

TEST_F(LocalePosixTest, DecimalSeparatorComesFromTheUserLocaleOnce) {
  // A German locale built for this test alone: the system may have none.
  testing::TempDir dir;
  std::string command = "localedef -i de_DE -f UTF-8 " + (dir / "de_DE.UTF-8") + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "localedef cannot build de_DE";
  WithEnv locpath("LOCPATH", dir.path().c_str());

  auto locale = LocaleFor("de_DE.UTF-8");
  EXPECT_EQ(locale->DecimalSeparator(), ',');
  EXPECT_EQ(locale->ToUpper("größe"), "GRÖßE");
  // The separator is kept, but numbers elsewhere in the process read as in C.
  EXPECT_STREQ(std::localeconv()->decimal_point, ".");
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(locale->DecimalSeparator(), ',');
}

}  // namespace
}  // namespace mk::platform
