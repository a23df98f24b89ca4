/*
 * Pins the exact texts the tool prints, so that any change of wording, spacing or line ending
 * fails here first. The help and option lines are each joined with CRLF after every entry and
 * compared whole against one literal. The single strings and the texts built from causes or
 * arguments are checked from one table of produced and expected pairs.
 */
#include <string>

#include <gtest/gtest.h>

#include "app/messages.h"
#include "formats/causes.h"

namespace mk {
namespace {

// The texts are part of the tool's interface: scripts match them. Any change
// here is a change users see.
TEST(MessagesTest, GoldenTexts) {
  // A CRLF follows every entry, the last one too, so the expected text ends with a CRLF after the
  // final example. The two leading CRLFs mean the first two entries are empty strings.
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
  // The banner of plus signs is held at exactly 56 characters by a check of its own, so a change
  // in its width is reported by name and not only as a difference somewhere in the whole help
  // text.
  EXPECT_EQ(std::string(messages::kHelpLines[2]).size(), 56u);

  // The option lines are built the same way as the help lines. The continuation lines carry their
  // 16-space indent inside the strings themselves, so the layout is part of what is compared.
  std::string options;
  for (const char* line : messages::kOptionLines) options += std::string(line) + "\r\n";
  EXPECT_EQ(options,
            "\r\n"
            "Options, before the other arguments:\r\n"
            "--report=FILE   write a record of every document to FILE, one JSON object a line\r\n"
            "--exit-status   exit with 0 when every document converted, 2 when some failed,\r\n"
            "                3 when the time-out or Ctrl+C cut the run, 4 when the source\r\n"
            "                matched no document, 1 when anything else stopped the run\r\n"
            "--progress      write the status of a batch to standard error every few seconds,\r\n"
            "                a plain line for logs: documents done and failed of the total,\r\n"
            "                engines busy, the rate and the time to go\r\n"
            "--no-progress   show no status; without either option a batch of more than one\r\n"
            "                document keeps its status in one line on standard error when\r\n"
            "                that is a terminal\r\n"
            "--previews=FOLDER  write a picture of every PDF's first page into FOLDER, a PNG\r\n"
            "                512 pixels on its longer side named after the PDF (POSIX)\r\n"
            "--sheet=FILE.html  write one HTML page of the run: a tile for each document\r\n"
            "                with its picture, the failures first, substituted fonts marked;\r\n"
            "                rewritten as the run goes (POSIX)\r\n"
            "--serve         keep warm office engines for this user's calls until ended\r\n"
            "                (POSIX); a call converts on them while the service runs,\r\n"
            "                unless MK_OWN_ENGINES=1 is set\r\n");

  // actual is a std::string so that a row can hold either a constant or the string returned by
  // CauseText or a message builder. Some texts end in their own CRLF (kDone, kFailed, RunAborted)
  // and most do not, so the expected literal must repeat exactly that.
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
      {messages::OptionNeedsValue("--report"), "--report needs a value: --report=FILE"},
      {messages::OptionNeedsValue("--sheet", "FILE.html"),
       "--sheet needs a value: --sheet=FILE.html"},
      {messages::RunAborted("EConvertError", "'x' ist kein gültiger boolescher Wert"),
       "mk: the run was aborted by an error of class EConvertError: "
       "'x' ist kein gültiger boolescher Wert\r\n"},
  };
  for (const auto& c : kCases) {
    // A failing row is reported with its expected text, which is the only way to tell the rows
    // apart, because they share one EXPECT_EQ.
    SCOPED_TRACE(c.expected);
    // Comparing a std::string with a const char* compares contents, so an equal text held at a
    // different address still passes.
    EXPECT_EQ(c.actual, c.expected);
  }
}

}  // namespace
}  // namespace mk
