/*
 * Checks BuildPdfFilterData against fakes of the automation server, settings store, file system
 * and console, each installed for the fixture's life through a ScopedService. A test writes a
 * settings text, calls the builder, and compares the described property array with the 19 defaults
 * after some entries are replaced. It also checks the console lines and the automation calls
 * recorded. The cases cover the defaults, each key, the lines written when encryption lacks its
 * password, failures that leave the filter data as it was, and a settings file read again or
 * removed between calls.
 */
#include "connection/pdf_export_options.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "settings/settings_file.h"
#include "testing/fake_automation.h"
#include "testing/fake_console.h"
#include "testing/fake_files.h"
#include "testing/fake_settings_store.h"
#include "testing/scoped_services.h"

namespace mk {
namespace {

using automation::Variant;
using testing::ErrorMessageOf;
using testing::FakeAutomation;
using testing::ScopedService;

// The 19 entries built from the defaults, in their order.
const std::vector<std::string> kDefaultEntries = {
    "UseTaggedPDF=bool:0",
    "ExportNotes=bool:0",
    "ExportNotesPages=bool:0",
    "ExportBookmarks=bool:0",
    "SelectPdfVersion=ui8:0",
    "PageRange=text:",
    "UseLosslessCompression=bool:0",
    "Quality=i4:50",
    "ReduceImageResolution=bool:0",
    "MaxImageResolution=i4:75",
    "FormsType=ui8:0",
    "EncryptFile=bool:0",
    "DocumentOpenPassword=text:",
    "RestrictPermissions=bool:0",
    "PermissionPassword=text:",
    "Printing=i4:2",
    "Changes=i4:4",
    "EnableCopyingOfContent=bool:0",
    "EnableTextAccessForAccessibilityTools=bool:0",
};

// Written when DocEncryption is true but DocumentOpenPassword is absent or empty. EncryptFile then
// stays bool:0, and the text must match the builder's output byte for byte, CRLF included.
const char kDocumentWarning[] =
    "Infomation: You must fill out the document password field for a correct document "
    "encrytion.\r\n";
// The permission counterpart: written when RestrictPermissions is true without PermissionPassword,
// which leaves RestrictPermissions at bool:0.
const char kPermissionWarning[] =
    "Infomation: You must fill out the permission password field for a correct permission "
    "encrytion.\r\n";

// The default entries with some replaced: {index, entry}.
std::string EntriesWith(std::vector<std::pair<int, std::string>> changes) {
  std::vector<std::string> entries = kDefaultEntries;
  // Each index is a position in kDefaultEntries, so {7, "Quality=i4:20"} replaces "Quality=i4:50";
  // a later change to the same index wins.
  for (const auto& change : changes) entries[static_cast<size_t>(change.first)] = change.second;
  std::string joined;
  for (const auto& e : entries) joined += (joined.empty() ? "" : ", ") + e;
  return joined;
}

// Members are built in declaration order, so each fake exists and is installed before writer_
// connects through it. They are destroyed in reverse, so writer_ goes before the services are
// taken away.
class BuildPdfFilterDataTest : public ::testing::Test {
 protected:
  BuildPdfFilterDataTest() {
    writer_.Connect();
    // Drops the calls of Connect, so the recorded members and counts hold only what the builder
    // does.
    fake_.ClearCalls();
  }

  void WriteSettings(const std::string& text) {
    // The store supplies the settings text and the file system says the file exists; without the
    // second, the builder writes its missing-file line instead.
    store_.SetFile(SettingsFilePath(), text);
    files_.AddFile(SettingsFilePath());
  }

  FakeAutomation fake_;
  ScopedService<FakeAutomation> use_fake_{&fake_};
  testing::FakeSettingsStore store_;
  ScopedService<testing::FakeSettingsStore> use_store_{&store_};
  testing::FakeFileSystem files_;
  ScopedService<testing::FakeFileSystem> use_files_{&files_};
  testing::ScopedFakeConsole console_;
  TOOoWriter writer_;
  // A value no build produces, so "text:before" shows that a failure or a missing file left it
  // untouched.
  Variant filter_data_ = Variant::Text("before");
};

TEST_F(BuildPdfFilterDataTest, ASettingsFileWithoutSectionsGivesTheDefaults) {
  // Only an unknown section: every key is absent, so all 19 entries keep their defaults and
  // nothing is printed.
  WriteSettings("[MORVIK_SETTINGS]\nTimeout=5\n");
  BuildPdfFilterData(writer_, filter_data_);
  EXPECT_EQ(FakeAutomation::DescribeProperties(filter_data_), EntriesWith({}));
  EXPECT_EQ(console_.out(), "");

  // Each entry is one property value made through the connection.
  std::vector<std::string> expected;
  for (int i = 0; i < 19; ++i) {
    // Each value takes three members: Bridge_GetStruct for the struct, then the puts of Name and
    // Value, 57 in all.
    expected.insert(expected.end(), {"Bridge_GetStruct", "Name", "Value"});
  }
  EXPECT_EQ(fake_.Members(), expected);
}

// Sections and keys match in any case, and values such as 1, -1, 2.5 or TRUE give bool:-1.
// CreatePDFA sets SelectPdfVersion to 1, quotes around PageRange are dropped, and Quality and
// MaxImageResolution pass unclamped. A password is kept even when its flag is false, and both
// warnings come document first, whatever the order of the keys.
TEST_F(BuildPdfFilterDataTest, EachKeyGivesItsEntry) {
  const struct {
    const char* settings;
    std::vector<std::pair<int, std::string>> changes;
    std::string out;
  } kCases[] = {
      {"[general]\nusetaggedpdf=True", {{0, "UseTaggedPDF=bool:-1"}}, ""},
      {"[GENERAL]\nExportNotes=1", {{1, "ExportNotes=bool:-1"}}, ""},
      {"[GENERAL]\nExportBookmarks=-1", {{3, "ExportBookmarks=bool:-1"}}, ""},
      {"[GENERAL]\nCreatePDFA=true", {{4, "SelectPdfVersion=ui8:1"}}, ""},
      {"[GENERAL]\nPageRange=\"2-3;x\"", {{5, "PageRange=text:2-3;x"}}, ""},
      {"[GENERAL]\nUseLosslessCompression=2.5", {{6, "UseLosslessCompression=bool:-1"}}, ""},
      {"[GENERAL]\nQuality=500", {{7, "Quality=i4:500"}}, ""},
      {"[GENERAL]\nQuality=-3", {{7, "Quality=i4:-3"}}, ""},
      {"[GENERAL]\nReduceImageResolution=TRUE", {{8, "ReduceImageResolution=bool:-1"}}, ""},
      {"[GENERAL]\nMaxImageResolution=0", {{9, "MaxImageResolution=i4:0"}}, ""},
      {"[GENERAL]\nMaxImageResolution=$4B", {{9, "MaxImageResolution=i4:75"}}, ""},
      {"[SECURITY]\nDocEncryption=True\nDocumentOpenPassword=geheim",
       {{11, "EncryptFile=bool:-1"}, {12, "DocumentOpenPassword=text:geheim"}},
       ""},
      {"[SECURITY]\nDocEncryption=False\nDocumentOpenPassword=geheim",
       {{12, "DocumentOpenPassword=text:geheim"}},
       ""},
      {"[SECURITY]\nDocEncryption=True", {}, kDocumentWarning},
      {"[SECURITY]\nDocEncryption=True\nDocumentOpenPassword=", {}, kDocumentWarning},
      {"[SECURITY]\nRestrictPermissions=1\nPermissionPassword=p w",
       {{13, "RestrictPermissions=bool:-1"}, {14, "PermissionPassword=text:p w"}},
       ""},
      {"[SECURITY]\nRestrictPermissions=0\nPermissionPassword=pw",
       {{14, "PermissionPassword=text:pw"}},
       ""},
      {"[SECURITY]\nRestrictPermissions=True", {}, kPermissionWarning},
      {"[SECURITY]\nRestrictPermissions=True\nDocEncryption=True",
       {},
       std::string(kDocumentWarning) + kPermissionWarning},
      {"[SECURITY]\nPrinting=-1\nChanges=0", {{15, "Printing=i4:-1"}, {16, "Changes=i4:0"}}, ""},
      {"[SECURITY]\nEnableCopyingOfContent=1\nEnableTextAccessForAccessibilityTools=1",
       {{17, "EnableCopyingOfContent=bool:-1"},
        {18, "EnableTextAccessForAccessibilityTools=bool:-1"}},
       ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.settings);
    // A console per case, so each case's output is checked alone. filter_data_ is shared, but each
    // call replaces the whole array, so no earlier case's values remain.
    testing::ScopedFakeConsole console;
    WriteSettings(c.settings);
    BuildPdfFilterData(writer_, filter_data_);
    EXPECT_EQ(FakeAutomation::DescribeProperties(filter_data_), EntriesWith(c.changes));
    EXPECT_EQ(console.out(), c.out);
  }
}

TEST_F(BuildPdfFilterDataTest, WarningsAreFlushedAsTheyAreWritten) {
  WriteSettings("[SECURITY]\nDocEncryption=True\nRestrictPermissions=True");
  BuildPdfFilterData(writer_, filter_data_);
  EXPECT_EQ(console_.record().out_writes(),
            (std::vector<std::string>{kDocumentWarning, kPermissionWarning}));
}

TEST_F(BuildPdfFilterDataTest, AFailureLeavesTheFilterDataAsItWas) {
  const struct {
    const char* settings;
    const char* message;
    size_t calls;
    std::string out;
  } kCases[] = {
      {"[GENERAL]\nQuality=abc", "'abc' ist kein gültiger Integerwert", 7 * 3, ""},
      {"[GENERAL]\nQuality=", "'' ist kein gültiger Integerwert", 7 * 3, ""},
      {"[GENERAL]\nExportNotes=yes", "'yes' ist kein gültiger boolescher Wert", 1 * 3, ""},
      {"[SECURITY]\nDocEncryption=True\nPrinting=75.0", "'75.0' ist kein gültiger Integerwert",
       15 * 3, kDocumentWarning},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.settings);
    testing::ScopedFakeConsole console;
    fake_.ClearCalls();
    WriteSettings(c.settings);
    EXPECT_EQ(ErrorMessageOf([&] { BuildPdfFilterData(writer_, filter_data_); }), c.message);
    EXPECT_EQ(FakeAutomation::Describe(filter_data_), "text:before");
    // Values are converted as their entries are built, in order. Quality, the eighth entry, fails
    // after seven property values of three calls each. The DocEncryption warning is already
    // written when Printing fails. An empty value fails too, unlike an absent key.
    EXPECT_EQ(fake_.calls().size(), c.calls);
    EXPECT_EQ(console.out(), c.out);
  }

  WriteSettings("");
  fake_.ClearCalls();
  // A failing Bridge_GetStruct passes its exception message up, and nothing built so far reaches
  // filter_data_.
  fake_.FailWithException("Bridge_GetStruct", "kaputt", automation::kOk, 5);
  EXPECT_EQ(ErrorMessageOf([&] { BuildPdfFilterData(writer_, filter_data_); }), "kaputt");
  EXPECT_EQ(FakeAutomation::Describe(filter_data_), "text:before");
}

TEST_F(BuildPdfFilterDataTest, ReadsTheSettingsFileAfreshOnEveryCall) {
  WriteSettings("[GENERAL]\nQuality=10");
  BuildPdfFilterData(writer_, filter_data_);
  WriteSettings("[GENERAL]\nQuality=20");
  BuildPdfFilterData(writer_, filter_data_);
  EXPECT_EQ(FakeAutomation::DescribeProperties(filter_data_), EntriesWith({{7, "Quality=i4:20"}}));

  // The file removed since: the line, and the filter data of the last call.
  fake_.ClearCalls();
  testing::FakeFileSystem no_files;
  // The empty file system replaces the fixture's until the test ends, so the settings file seems
  // gone and no automation call is made.
  ScopedService<testing::FakeFileSystem> use_no_files(&no_files);
  BuildPdfFilterData(writer_, filter_data_);
  EXPECT_EQ(console_.out(), "Information: No inifile mk.ini found. Exit now!\r\n");
  EXPECT_EQ(FakeAutomation::DescribeProperties(filter_data_), EntriesWith({{7, "Quality=i4:20"}}));
  EXPECT_TRUE(fake_.calls().empty());
}

}  // namespace
}  // namespace mk
