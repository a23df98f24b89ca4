/*
 * Tests the settings module: its message texts, where the settings file lies and when it counts as
 * existing, reading keys from it, warning of passwords that other users may read, and turning text
 * into booleans, integers and engine counts. The fixture builds a settings store rooted at a home
 * config folder, a file system and a locale, and installs each through a ScopedService member.
 * Tests that change the app data folder, the files or the decimal separator do so through these
 * objects before calling the code they test.
 */
#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "formats/paths.h"
#include "platform/error.h"
#include "settings/messages.h"
#include "testing/fake_console.h"
#include "testing/fake_files.h"
#include "testing/fake_locale.h"
#include "testing/fake_settings_store.h"
#include "testing/scoped_services.h"

namespace mk {
namespace {

using testing::FakeFileSystem;
using testing::FakeLocale;
using testing::FakeSettingsStore;
using testing::ScopedService;

constexpr char kSep = platform::kPathSeparator;

// On a platform whose separator is '\\', P("/a/b") gives "\\a\\b"; where the separator is '/', the
// text comes back unchanged.
std::string P(std::string path) {  // a path written with "/", in the platform's form
  for (char& c : path) {
    if (c == '/') c = kSep;
  }
  return path;
}

// The password warning names exactly the path it is given and ends with "\r\n". NotAnInteger("")
// still quotes the empty text, giving "''".
TEST(SettingsMessagesTest, GoldenTexts) {
  EXPECT_EQ(settings_messages::NotABoolean("yes"), "'yes' ist kein gültiger boolescher Wert");
  EXPECT_EQ(settings_messages::NotAnInteger(""), "'' ist kein gültiger Integerwert");
  EXPECT_STREQ(settings_messages::kConvertErrorClass, "EConvertError");
  EXPECT_EQ(settings_messages::PasswordsOthersMayRead("/home/u/.config/MorvikMaker/mk.ini"),
            "mk: warning: the settings file /home/u/.config/MorvikMaker/mk.ini holds a password, "
            "and other users may read it. It should be readable by its owner alone (chmod "
            "600).\r\n");
}

// Fails the test if convert returns at all. Only Error is caught, so any other exception escapes
// and fails the test too. The class name and the message must both match.
template <typename Result>
void ExpectConvertError(Result (*convert)(const std::string&), const std::string& text,
                        const std::string& message) {
  try {
    convert(text);
    ADD_FAILURE() << "converted";
  } catch (const Error& e) {
    EXPECT_EQ(e.ClassName(), "EConvertError");
    EXPECT_EQ(e.what(), message);
  }
}

// The wrapped objects are declared before their ScopedService members, so they are built first and
// destroyed last, after the services that refer to them have gone.
class SettingsFileTest : public ::testing::Test {
 protected:
  FakeSettingsStore store_{P("/home/u/.config")};
  FakeFileSystem files_;
  FakeLocale locale_;
  ScopedService<FakeSettingsStore> use_store_{&store_};
  ScopedService<FakeFileSystem> use_files_{&files_};
  ScopedService<FakeLocale> use_locale_{&locale_};
};

// The path is the folder, a separator and the rest, joined as plain text: a trailing separator
// gives a doubled one, and an empty folder gives a path that starts at the separator. Because the
// store changes between cases, each case shows that the folder is asked for anew rather than kept.
TEST_F(SettingsFileTest, PathJoinsTheFolderAskedAnewWithoutNormalising) {
  const struct {
    std::string folder, path;
  } kCases[] = {
      {P("/home/u/.config"), P("/home/u/.config/MorvikMaker/mk.ini")},
      {P("/tmp/x/"), P("/tmp/x//MorvikMaker/mk.ini")},
      {"", P("/MorvikMaker/mk.ini")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.folder);
    store_.set_app_data_folder(c.folder);
    EXPECT_EQ(GetAppDataFolder(), c.folder);
    EXPECT_EQ(SettingsFilePath(), c.path);
  }
}

// Only a plain file counts. A folder, a link to a folder, a missing path and the empty path all
// give false.
TEST_F(SettingsFileTest, FileExistsOnlyWhenItIsNoFolder) {
  files_.AddFile(P("/c/MorvikMaker/mk.ini"));
  files_.AddFolder(P("/d/MorvikMaker/mk.ini"));
  files_.AddFolderLink(P("/e/MorvikMaker/mk.ini"), P("/d"));
  EXPECT_TRUE(SettingsFileExists(P("/c/MorvikMaker/mk.ini")));
  EXPECT_FALSE(SettingsFileExists(P("/d/MorvikMaker/mk.ini")));
  EXPECT_FALSE(SettingsFileExists(P("/e/MorvikMaker/mk.ini")));
  EXPECT_FALSE(SettingsFileExists(P("/f/MorvikMaker/mk.ini")));
  EXPECT_FALSE(SettingsFileExists(""));
}

// Sections and keys match whatever their letter case ("[general]" is found as "GENERAL"), and
// surrounding double quotes are stripped. A key that is present with an empty value gives ""
// rather than the default, and a missing key gives the default.
TEST_F(SettingsFileTest, ReaderReadsItsFileAfreshEveryTime) {
  const std::string ini = P("/home/u/.config/MorvikMaker/mk.ini");
  store_.SetFile(ini, "[general]\r\nquality=\r\nPageRange=\"1-3\"\r\n");
  SettingsReader reader(ini);

  EXPECT_EQ(reader.ReadText("GENERAL", "PageRange", ""), "1-3");
  EXPECT_EQ(reader.ReadText("GENERAL", "Quality", "50"), "");
  EXPECT_EQ(reader.ReadText("GENERAL", "MaxImageResolution", "75"), "75");
  // The same reader sees the rewritten file, and after the file is removed it falls back to the
  // default, so it holds no copy of the contents.
  store_.SetFile(ini, "[GENERAL]\r\nQuality=90\r\n");
  EXPECT_EQ(reader.ReadText("GENERAL", "Quality", "50"), "90");
  store_.RemoveFile(ini);
  EXPECT_EQ(reader.ReadText("GENERAL", "Quality", "50"), "50");

  // Five ReadText calls give five recorded reads: each call goes to the store. The last read
  // carries the arguments exactly as passed.
  ASSERT_EQ(store_.reads().size(), 5u);
  const FakeSettingsStore::Read last = store_.reads().back();
  EXPECT_EQ(last.file, ini);
  EXPECT_EQ(last.section, "GENERAL");
  EXPECT_EQ(last.key, "Quality");
  EXPECT_EQ(last.default_value, "50");
}

// A warning needs both conditions: other users may read the file, and a password key in SECURITY
// (either key, any letter case, quoted or not) is non-empty. Blank-only values, the same key under
// GENERAL, and an empty file give no warning. The warning goes to standard error only.
TEST_F(SettingsFileTest, PasswordsThatOthersMayReadAreWarnedOf) {
  const std::string path = P("/home/u/.config/MorvikMaker/mk.ini");
  const struct {
    const char* text;
    bool others_may_read;
    bool warned;
  } kCases[] = {
      {"[SECURITY]\nDocumentOpenPassword=secret\n", true, true},
      {"[security]\npermissionpassword=\"secret\"\n", true, true},
      {"[SECURITY]\nDocumentOpenPassword=secret\n", false, false},
      {"[SECURITY]\nDocumentOpenPassword=\nPermissionPassword=  \n", true, false},
      {"[GENERAL]\nDocumentOpenPassword=secret\n", true, false},
      {"", true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    // Built inside the loop so that each case starts with empty captured output.
    testing::ScopedFakeConsole console;
    store_.SetFile(path, c.text);
    store_.SetOthersMayRead(path, c.others_may_read);
    WarnOfPasswordsOthersMayRead(path);
    EXPECT_EQ(console.err(), c.warned ? settings_messages::PasswordsOthersMayRead(path) : "");
    EXPECT_EQ(console.out(), "");
  }
}

// Numbers are read with the locale's decimal separator: zero in any form is false and any other
// number is true. "." alone counts as zero. 1e-5000 underflows to false, while 2e4932 and 1e5000
// are rejected as out of range. Blanks may surround a number but not "True" or "False", which
// match in any letter case. Hex, inf and nan are rejected.
TEST_F(SettingsFileTest, TextToBool) {
  const struct {
    const char* text;
    char separator;
    bool valid;
    bool value;
  } kCases[] = {
      {"1", '.', true, true},
      {"-1", '.', true, true},
      {"2.5", '.', true, true},
      {"0", '.', true, false},
      {"0.0", '.', true, false},
      {"-0", '.', true, false},
      {".", '.', true, false},
      {"-.", '.', true, false},
      {"5.", '.', true, true},
      {"+.5", '.', true, true},
      {"0.001", '.', true, true},
      {" 1 ", '.', true, true},
      {"\t0\t", '.', true, false},
      {"1e3", '.', true, true},
      {"0E99", '.', true, false},
      {"1e-2", '.', true, true},
      {".e5", '.', true, false},
      {"00000", '.', true, false},
      {"1e4932", '.', true, true},
      {"-1e4932", '.', true, true},
      {"0e999999999999", '.', true, false},
      {"1e-5000", '.', true, false},
      {"2e4932", '.', false, false},
      {"1e5000", '.', false, false},
      {"1e99999999999999999999", '.', false, false},
      {"True", '.', true, true},
      {"true", '.', true, true},
      {"TRUE", '.', true, true},
      {"False", '.', true, false},
      {"fALSE", '.', true, false},
      {"2,5", ',', true, true},
      {"0,0", ',', true, false},
      {",", ',', true, false},
      {"2.5", ',', false, false},
      {"1,5", '.', false, false},
      {"yes", '.', false, false},
      {"", '.', false, false},
      {" ", '.', false, false},
      {" True", '.', false, false},
      {"True ", '.', false, false},
      {"Tru", '.', false, false},
      {"+", '.', false, false},
      {"-", '.', false, false},
      {"1.2.3", '.', false, false},
      {"..", '.', false, false},
      {"e5", '.', false, false},
      {"1e", '.', false, false},
      {"1e+", '.', false, false},
      {"1 2", '.', false, false},
      {"0x1", '.', false, false},
      {"$1", '.', false, false},
      {"inf", '.', false, false},
      {"nan", '.', false, false},
      {"+-1", '.', false, false},
      {"1e2.5", '.', false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("'") + c.text + "' with '" + c.separator + "'");
    // Set on every case, because the separator decides validity: "2.5" is true with '.' but is an
    // error with ','.
    locale_.set_decimal_separator(c.separator);
    if (c.valid) {
      EXPECT_EQ(TextToBool(c.text), c.value);
    } else {
      ExpectConvertError(&TextToBool, c.text, settings_messages::NotABoolean(c.text));
    }
  }
}

// Decimal text, or hex after "$", "0x" or "x" in any letter case. A sign may come before the
// prefix ("-$1" gives -1) but not after it ("$-1" fails). Hex is read as a 32-bit pattern:
// "$FFFFFFFF" gives -1, so "-$FFFFFFFF" gives 1. Decimal text must fit int32. Leading blanks pass
// and trailing blanks fail.
TEST_F(SettingsFileTest, TextToInt) {
  const struct {
    const char* text;
    bool valid;
    int32_t value;
  } kCases[] = {
      {"75", true, 75},
      {"$4B", true, 75},
      {"0x4B", true, 75},
      {"0X4b", true, 75},
      {"x4b", true, 75},
      {"X4B", true, 75},
      {"-1", true, -1},
      {"+5", true, 5},
      {"  42", true, 42},
      {"0", true, 0},
      {"-0", true, 0},
      {"000000000000012", true, 12},
      {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},
      {"$FFFFFFFF", true, -1},
      {"$7fffffff", true, INT32_MAX},
      {"$80000000", true, INT32_MIN},
      {"-$1", true, -1},
      {"-0x80000000", true, INT32_MIN},
      {"-$FFFFFFFF", true, 1},
      {"$00000000001", true, 1},
      {"+x10", true, 16},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"$100000000", false, 0},
      {"$", false, 0},
      {"0x", false, 0},
      {"$G", false, 0},
      {"$-1", false, 0},
      {"75.0", false, 0},
      {"75 ", false, 0},
      {"7 5", false, 0},
      {"", false, 0},
      {" ", false, 0},
      {"-", false, 0},
      {"+-1", false, 0},
      {"--1", false, 0},
      {"1e3", false, 0},
      {"0b1", false, 0},
      {"True", false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    if (c.valid) {
      EXPECT_EQ(TextToInt(c.text), c.value);
    } else {
      ExpectConvertError(&TextToInt, c.text, settings_messages::NotAnInteger(c.text));
    }
  }
}

// Empty text or "Auto" in any letter case gives kAutomatic with a count of 0. A plain decimal from
// 1 to 64 gives kCount, and leading zeros pass ("007" gives 7). Unlike TextToInt, signs and hex
// are kBad, as are 0, 65, blanks and other words; kBad always has a count of 0.
TEST(SettingsEnginesTest, TextToEngines) {
  using Kind = EnginesSetting::Kind;
  const struct {
    const char* text;
    Kind kind;
    int count;
  } kCases[] = {
      {"", Kind::kAutomatic, 0}, {"Auto", Kind::kAutomatic, 0}, {"aUTO", Kind::kAutomatic, 0},
      {"1", Kind::kCount, 1},    {"64", Kind::kCount, 64},      {"007", Kind::kCount, 7},
      {"0", Kind::kBad, 0},      {"65", Kind::kBad, 0},         {"99999999999", Kind::kBad, 0},
      {"-1", Kind::kBad, 0},     {"+2", Kind::kBad, 0},         {"2.0", Kind::kBad, 0},
      {"0x2", Kind::kBad, 0},    {"2 ", Kind::kBad, 0},         {"automatic", Kind::kBad, 0},
      {"Auto ", Kind::kBad, 0},  {"many", Kind::kBad, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    const EnginesSetting setting = TextToEngines(c.text);
    EXPECT_EQ(setting.kind, c.kind);
    EXPECT_EQ(setting.count, c.count);
  }
}

// Get is null both before Create and after Release. A pointer taken earlier keeps its reader
// usable after Release, and a key the store lacks reads as the given default.
TEST_F(SettingsFileTest, SharedReaderOutlivesItsReleaseForItsHolder) {
  SharedSettingsReader shared;
  EXPECT_EQ(shared.Get(), nullptr);
  shared.Create(P("/home/u/.config/MorvikMaker/mk.ini"));
  std::shared_ptr<const SettingsReader> held = shared.Get();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->path(), P("/home/u/.config/MorvikMaker/mk.ini"));

  shared.Release();
  EXPECT_EQ(shared.Get(), nullptr);
  EXPECT_EQ(held->ReadText("MORVIK_SETTINGS", "Timeout", "60000"), "60000");
}

}  // namespace
}  // namespace mk
