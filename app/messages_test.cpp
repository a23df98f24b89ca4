#include <string>

#include <gtest/gtest.h>

#include "app/messages.h"
#include "formats/causes.h"

namespace mk {
namespace {

// The texts are part of the tool's interface: scripts match them. Any change
// here is a change users see.
TEST(MessagesTest, GoldenTexts) {
  std::string help;
  for (const char* line : messages::kHelpLines) help += std::string(line) + "\r\n";
  EXPECT_EQ(help,
            "\r\n"
            "\r\n"
            "++++++++++++++++++++++++++++++++++++++++++++++++++++++++\r\n"
            "Information: Converts Sourcefiles to PDF!\r\n"
            "\r\n"
            "mk sourcefile [destinationpath] [RECURSIVE-Params = [false] (default) OR [true] ] "
            "[OVERWRITE-EXISTING FILES = [false] (default) OR [true] ]\r\n"
            "\r\n"
            "Notice: Please use an absolute path only for Sourcefile!\r\n"
            "Notice: Please close a destination path always with \"\\\" !\r\n"
            "Notice: Please save your connect/pdf settings in main application, first!\r\n"
            "\r\n"
            "\r\n"
            "Examples:\r\n"
            "mk c:\\temp\\test.doc\r\n"
            "mk c:\\temp\\*.txt\r\n"
            "mk c:\\temp\\*.* true\r\n"
            "mk c:\\temp\\*.doc c:\\documents\\ true\r\n");
  EXPECT_EQ(std::string(messages::kHelpLines[2]).size(), 56u);

  const struct {
    std::string actual;
    const char* expected;
  } kCases[] = {
      {messages::kHelpRequest, "/?"},
      {messages::kHelpRequestAliases[0], "--help"},
      {messages::kHelpRequestAliases[1], "-h"},
      {messages::kVersionRequest, "--version"},
      {messages::kHelpHint, "For help, run mk.exe with parameter \"/?\""},
      {messages::kDestinationMissing, "The destination path does not exists - exit now!"},
      {messages::kDestinationIs, "Destination for PDFs: "},
      {messages::kRecursiveIs, "Convert recursive is set to: "},
      {messages::kOverwriteIs, "Overwrite existing PDF-Files: "},
      {messages::kNoSettingsFile, "Information: No INI-File mk.ini found. Exit now!"},
      {messages::kConvertPrefix, "Convert "},
      {messages::kConvertSuffix, " to PDF"},
      {CauseText(FailureCause::kMissing), "Sourcefile empty, not exists or syntax error!"},
      {CauseText(FailureCause::kUnsupported, ".xyz"),
       "Information: The selected filetype >>.xyz<< is not a supported filetype."},
      {messages::kNoExtension,
       "Information: Please only select files you would like to convert to pdf inside the "
       "folder! Notice: Files must have a supported filetype for converting to pdf!"},
      {messages::kDone, "...done.\r\n"},
      {messages::kFailed, "...failed.\r\n"},
      {messages::kErrorPrefix, "Error: "},
      {CauseText(FailureCause::kNotLoaded, "/in/a.doc"),
       "The document /in/a.doc could not be loaded."},
      {CauseText(FailureCause::kNotWritten, "/out/a.pdf"),
       "The PDF file /out/a.pdf was not written."},
      {CauseWhy(FailureCause::kCrash),
       "The office engine died while it converted the document, on a second try with a fresh "
       "engine too."},
      {messages::SettingsFileUnreadable("/home/u/.config/MorvikMaker/mk.ini"),
       "Error: The settings file /home/u/.config/MorvikMaker/mk.ini cannot be read. Exit now!"},
      {messages::RunAborted("EConvertError", "'x' ist kein gültiger boolescher Wert"),
       "mk: the run was aborted by an error of class EConvertError: "
       "'x' ist kein gültiger boolescher Wert\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.actual, c.expected);
  }
}

}  // namespace
}  // namespace mk
