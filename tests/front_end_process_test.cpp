// The built mk as a user sees it: what it prints, byte for byte, and how it
// ends, for every path that needs no office engine.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/messages.h"
#include "testing/built_mk.h"
#include "testing/child_process.h"
#include "testing/file_bytes.h"
#include "testing/temp_dir.h"

namespace mk {
namespace {

using testing::ChildOptions;
using testing::ChildResult;
using testing::TempDir;

// Every run that is not help, version or a bad option starts with this banner. Any summary lines
// follow right after it, with no blank line between.
const std::string kHeader = "\r\n\r\n" + std::string(56, '+') + "\r\n\r\n";
const std::string kHelpHint = "For help, run mk.exe with parameter \"/?\"\r\n";
// This is what a run prints when there is no MorvikMaker/mk.ini under config_. So each test that
// never calls WriteSettings and gets past the destination check ends with these two lines.
const std::string kNoSettings = "Information: No INI-File mk.ini found. Exit now!\r\n" + kHelpHint;
const std::string kNoDestination =
    "The destination path does not exists - exit now!\r\n" + kHelpHint;
// It opens with two CR LF pairs because it follows "Convert X to PDF" on the same line, without a
// line break of its own.
const std::string kMissingSource =
    "\r\n\r\nSourcefile empty, not exists or syntax error!\r\n" + kHelpHint;

/// Replaces every "{dir}" in text with dir.
std::string Expand(std::string text, const std::string& dir) {
  for (size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}", at)) {
    text.replace(at, 5, dir);
    // The next search starts after the inserted text, so a dir that itself contains "{dir}" is not
    // expanded again. For example, "{dir}/a{dir}" with dir "/t" gives "/t/a/t".
    at += dir.size();
  }
  return text;
}

// Each test gets two fresh folders. config_ stands in for the user's settings root; work_ is mk's
// working directory and holds the sources and destinations.
class FrontEndProcessTest : public ::testing::Test {
 protected:
  // mk looks for its settings as MorvikMaker/mk.ini under XDG_CONFIG_HOME. The unreadable-settings
  // test shows this, because its error message names config_/MorvikMaker/mk.ini.
  void WriteSettings(const std::string& text) { config_.WriteFile("MorvikMaker/mk.ini", text); }

  /// Runs mk in work_ with the test's settings folder; "{dir}" in an argument
  /// stands for work_.
  ChildResult Mk(const std::vector<std::string>& args) {
    ChildOptions options;
    for (const std::string& arg : args) options.args.push_back(Expand(arg, work_.path()));
    // Pointing XDG_CONFIG_HOME at config_ means a run reads only this test's settings, never the
    // user's own.
    options.env = {{"XDG_CONFIG_HOME", config_.path()}};
    options.working_dir = work_.path();
    options.timeout = std::chrono::seconds(60);
    ChildResult result = testing::RunChild(testing::BuiltMkPath(), options);
    // A time-out is recorded as a failure, but the result is still returned, so the caller's
    // expectations also report what was printed.
    EXPECT_FALSE(result.timed_out);
    return result;
  }

  // The expected stdout may contain "{dir}". stderr must stay empty, and the exit code defaults to
  // 0.
  void ExpectOutput(const std::vector<std::string>& args, const std::string& out,
                    int exit_code = 0) {
    const ChildResult result = Mk(args);
    EXPECT_EQ(result.out, Expand(out, work_.path()));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, exit_code);
  }

  TempDir config_;
  TempDir work_;
};

TEST_F(FrontEndProcessTest, HelpIsOnlyTheExactFirstArgument) {
  // The texts themselves are pinned beside messages.h; here they must come
  // out whole, in order, each ended by CR LF.
  std::string kHelp;
  for (const char* line : messages::kHelpLines) kHelp += std::string(line) + "\r\n";
  // The count pins the 17 help lines, so a line added to messages.h without its test fails here.
  ASSERT_EQ(std::size(messages::kHelpLines), 17u);
  // No settings file is needed for help.
  ExpectOutput({"/?"}, kHelp);
  // Arguments after "/?" are ignored, even ones that would otherwise be a missing destination and
  // a flag.
  ExpectOutput({"/?", "nowhere", "true"}, kHelp);
  // Any other form is an ordinary argument.
  ExpectOutput({"-?"}, kHeader + "\r\n" + kNoSettings);
  ExpectOutput({"/h"}, kHeader + "\r\n" + kNoSettings);
  // Here "/?" is in second place, so it names a destination. It does not exist, so the destination
  // message follows the banner directly, without the blank line that ends a summary.
  ExpectOutput({"{dir}/a.doc", "/?"}, kHeader + kNoDestination);
}

TEST_F(FrontEndProcessTest, HelpOptionsPrintTheHelpRequestsBytesAndLongHelpTheOptionsAfter) {
  // The help text is taken from the binary itself. The cases below then pin that -h and --help
  // repeat it byte for byte, not the text again.
  const ChildResult help = Mk({"/?"});
  ASSERT_EQ(help.exit_code, 0);
  std::string options;
  for (const char* line : messages::kOptionLines) options += std::string(line) + "\r\n";
  const struct {
    std::vector<std::string> args;
    std::string out;
  } kRequests[] = {
      {{"-h"}, help.out},
      {{"-h", "{dir}/none"}, help.out},
      {{"--help"}, help.out + options},
      {{"--help", "nowhere", "true"}, help.out + options},
      {{"--exit-status", "--help"}, help.out + options},
  };
  for (const auto& request : kRequests) {
    SCOPED_TRACE(::testing::PrintToString(request.args));
    ExpectOutput(request.args, request.out);
  }
  // The option lines must name each option in the spelling that the error messages of the next
  // test suggest.
  EXPECT_NE(options.find("--report=FILE"), std::string::npos);
  EXPECT_NE(options.find("--exit-status"), std::string::npos);
  EXPECT_NE(options.find("--previews=FOLDER"), std::string::npos);
  EXPECT_NE(options.find("--sheet=FILE.html"), std::string::npos);
}

// A bad option writes one "mk: " line to stderr, nothing to stdout, and exits with 1. This differs
// from the settings and source messages, which go to stdout and exit 0.
TEST_F(FrontEndProcessTest, ABadOptionStopsTheRunWithOneLine) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } kCases[] = {
      {{"--report", "{dir}/a.doc"}, "mk: --report needs a value: --report=FILE\r\n"},
      {{"--report=", "{dir}/a.doc"}, "mk: --report needs a value: --report=FILE\r\n"},
      {{"--serve", "{dir}/a.doc"}, "mk: --serve takes no other arguments\r\n"},
      {{"--previews", "{dir}/a.doc"}, "mk: --previews needs a value: --previews=FOLDER\r\n"},
      {{"--sheet=", "{dir}/a.doc"}, "mk: --sheet needs a value: --sheet=FILE.html\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args[0]);
    const ChildResult result = Mk(c.args);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
  }
}

// As a report file that cannot be created, a previews folder that is not
// there, or a sheet that may not be written, stops the run before anything.
TEST_F(FrontEndProcessTest, APreviewsFolderOrSheetThatCannotServeStopsTheRunBeforeItsFirstDocument) {
  // An empty settings file gets the run past the settings check, so only the option checks can
  // stop it.
  WriteSettings("");
  const std::string secret = work_.WriteFile("secret.html", "root's own\n");
  // link.html points at secret.html. The check at the end shows mk neither followed the link nor
  // wrote through it.
  ASSERT_EQ(symlink(secret.c_str(), (work_ / "link.html").c_str()), 0);
  work_.WriteFile("in/a.txt", "a");
  // "a file" is a regular file, used as a previews folder to get the "is not a folder" message.
  work_.WriteFile("a file", "");
  const struct {
    std::string option;
    std::string err;
  } kCases[] = {
      {"--previews={dir}/none", "mk: The previews folder {dir}/none does not exist.\r\n"},
      {"--previews={dir}/a file", "mk: The previews folder {dir}/a file is not a folder.\r\n"},
      {"--sheet={dir}/link.html",
       "mk: The sheet {dir}/link.html cannot be created: it is a symbolic link, which is not "
       "followed.\r\n"},
      {"--sheet={dir}/none/run.html",
       "mk: The sheet {dir}/none/run.html cannot be created: its folder does not exist.\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.option);
    const ChildResult result = Mk({c.option, "--exit-status", "{dir}/in/*.*"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, Expand(c.err, work_.path()));
  }
  EXPECT_EQ(testing::ReadFileBytes(secret), "root's own\n");
  EXPECT_FALSE(testing::PathExists(work_ / "in/a.pdf"));
}

TEST_F(FrontEndProcessTest, VersionIsOneLineWithTheProjectsVersion) {
  // MK_VERSION must be digits separated by dots, since the version line prints it as is.
  ASSERT_TRUE(std::regex_match(MK_VERSION, std::regex("[0-9]+(\\.[0-9]+)*")));
  ExpectOutput({"--version"}, "mk " MK_VERSION "\r\n");
  ExpectOutput({"--version", "{dir}/none", "true"}, "mk " MK_VERSION "\r\n");
}

TEST_F(FrontEndProcessTest, OtherSpellingsOfTheOptionsAreOrdinaryArguments) {
  // Only the first argument, and only these exact spellings, are options: a
  // file may be named like any of the others.
  const std::vector<std::string> kSources = {"--HELP", "-H", "-help",       "--h", "--Version",
                                             "-v",     "-V", "--version=1", "help"};
  for (const std::string& source : kSources) {
    SCOPED_TRACE(source);
    // None of these spellings is an option, so each is taken as a source. With no settings file,
    // the run stops after the banner and blank line.
    ExpectOutput({source}, kHeader + "\r\n" + kNoSettings);
  }
  for (const char* option : {"--help", "-h", "--version"}) {
    SCOPED_TRACE(option);
    // The exact option spellings in second place name a destination. That destination does not
    // exist, so the run stops there.
    ExpectOutput({"{dir}/a.doc", option}, kHeader + kNoDestination);
  }
}

// No settings file is written, so every case ends with the blank line and kNoSettings. The summary
// shows how the arguments were parsed.
TEST_F(FrontEndProcessTest, SummaryOfTheArguments) {
  work_.MakeFolder("out");
  // A folder named TRUE in work_ lets the last case show that "TRUE" in second place is taken as a
  // relative destination, not a flag.
  work_.MakeFolder("TRUE");
  work_.WriteFile("file.doc", "x");
  const struct {
    std::vector<std::string> args;
    const char* summary;  // between the header and the empty line
  } kCases[] = {
      {{}, ""},
      {{"{dir}/a.doc"}, ""},
      {{"{dir}/*.doc", "true"}, "Convert recursive is set to: true\r\n"},
      {{"{dir}/*.doc", "false", "true"},
       "Convert recursive is set to: false\r\nOverwrite existing PDF-Files: true\r\n"},
      // Flags fold their letter case; a fourth argument without a
      // destination is ignored.
      {{"{dir}/*.doc", "true", "FALSE", "true"},
       "Convert recursive is set to: true\r\nOverwrite existing PDF-Files: false\r\n"},
      // An empty destination moves the flags forward.
      {{"{dir}/a.doc", "", "TRUE", "x"}, "Overwrite existing PDF-Files: true\r\n"},
      {{"{dir}/a.doc", "{dir}/out", "TRUE", "False"},
       "Destination for PDFs: {dir}/out/\r\n"
       "Convert recursive is set to: true\r\nOverwrite existing PDF-Files: false\r\n"},
      // A separator is appended only when missing.
      {{"{dir}/a.doc", "{dir}/out/"}, "Destination for PDFs: {dir}/out/\r\n"},
      // Only "true" and "false" are echoed; anything else means off.
      {{"{dir}/a.doc", "{dir}/out", "yes", "1"}, "Destination for PDFs: {dir}/out/\r\n"},
      {{"{dir}/a.doc", "{dir}/out", "", "true"},
       "Destination for PDFs: {dir}/out/\r\nOverwrite existing PDF-Files: true\r\n"},
      // Capitals in second place name a folder, here one that exists.
      {{"{dir}/a.doc", "TRUE", "true"},
       "Destination for PDFs: TRUE/\r\nConvert recursive is set to: true\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The blank line after the summary is printed even when the summary is empty.
    ExpectOutput(c.args, kHeader + c.summary + "\r\n" + kNoSettings);
  }
}

TEST_F(FrontEndProcessTest, ADestinationMustBeAnExistingFolder) {
  work_.WriteFile("file.doc", "x");
  WriteSettings("");
  // "True" and "FALSE" are relative names with no such folder in work_, so they fail like a
  // missing path or a file.
  const std::vector<std::string> kDestinations = {"{dir}/none", "{dir}/file.doc", "True", "FALSE"};
  for (const std::string& destination : kDestinations) {
    SCOPED_TRACE(destination);
    ExpectOutput({"{dir}/file.doc", destination, "true"}, kHeader + kNoDestination);
  }
}

TEST_F(FrontEndProcessTest, AWrongDestinationIsTheOnlyMessageWithoutSettings) {
  // Without a settings file, the destination check still comes first and its message is the only
  // one.
  ExpectOutput({"{dir}/a.doc", "{dir}/none"}, kHeader + kNoDestination);
}

TEST_F(FrontEndProcessTest, ASettingsFileThatCannotBeReadStopsTheRunBeforeAnyDocument) {
  const std::string ini = config_ / "MorvikMaker/mk.ini";
  const std::string stop = "Error: The settings file " + ini + " cannot be read. Exit now!\r\n";
  // A folder in its place, and a file that its user may not read: root reads
  // every file, so an unprivileged user runs mk.
  config_.MakeFolder("MorvikMaker/mk.ini");
  // A folder in the place of mk.ini counts as unreadable. The error follows the blank line and the
  // run still exits with 0.
  ExpectOutput({"{dir}/a.doc"}, kHeader + "\r\n" + stop);

  // The folder is removed so that a file can be written in its place.
  rmdir(ini.c_str());
  WriteSettings("[SECURITY]\nDocEncryption=True\nDocumentOpenPassword=secret\n");
  // Mode 0600 leaves the file readable only by its owner, and mk runs below as nobody.
  chmod(ini.c_str(), 0600);
  for (const std::string& folder : {config_.path(), config_ / "MorvikMaker", work_.path()}) {
    // The folders along the way are opened to everyone. That way only the file's own mode stops
    // nobody, and mk can still start in work_.
    chmod(folder.c_str(), 0755);
  }
  ChildOptions options;
  // runuser runs mk as nobody. Everything after "--" is mk's path and its one source.
  options.args = {"-u", "nobody", "--", testing::BuiltMkPath(), work_ / "a.doc"};
  options.env = {{"XDG_CONFIG_HOME", config_.path()}};
  options.working_dir = work_.path();
  options.timeout = std::chrono::seconds(60);
  const ChildResult result = testing::RunChild("/usr/sbin/runuser", options);
  EXPECT_EQ(result.out, kHeader + "\r\n" + stop);
  EXPECT_EQ(result.err, "");
  // An unreadable settings file stops the run with exit code 0, the same as a missing one.
  EXPECT_EQ(result.exit_code, 0);
}

TEST_F(FrontEndProcessTest, SourcesThatAreNoFileAreReportedMissing) {
  WriteSettings("");
  work_.MakeFolder("folder.doc");
  work_.WriteFile("x.doc", "x");
  // These are all reported missing: no argument, an empty one, a missing file, a folder, and the
  // patterns "*" and "?.doc", even though x.doc exists.
  const std::vector<std::vector<std::string>> kCases = {
      {},           {""}, {"{dir}/none.doc"}, {"{dir}/folder.doc"}, {"{dir}/*"}, {"{dir}/?.doc"},
      {"none.doc"},
  };
  for (const std::vector<std::string>& args : kCases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    // The source is echoed as given, so with no arguments the line reads "Convert  to PDF".
    const std::string source = args.empty() ? "" : args[0];
    ExpectOutput(args, kHeader + "\r\nConvert " + source + " to PDF" + kMissingSource);
  }
}

TEST_F(FrontEndProcessTest, UnsupportedSourcesAreReportedOnTheSameLine) {
  WriteSettings("");
  work_.WriteFile("a.xyz", "x");
  work_.WriteFile("README", "x");
  work_.WriteFile("name.", "x");
  work_.WriteFile("a.PDF", "x");
  const struct {
    const char* source;
    const char* message;
  } kCases[] = {
      {"{dir}/a.xyz",
       "Information: The selected filetype >>.xyz<< is not a supported filetype.\r\n"},
      {"{dir}/a.PDF",
       "Information: The selected filetype >>.PDF<< is not a supported filetype.\r\n"},
      {"{dir}/name.", "Information: The selected filetype >>.<< is not a supported filetype.\r\n"},
      {"{dir}/README",
       "Information: Please only select files you would like to convert to pdf inside the "
       "folder! Notice: Files must have a supported filetype for converting to pdf!\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.source);
    // The extension is echoed with its case kept, so a.PDF is unsupported. "name." shows just the
    // dot. A name with no dot gets the longer message about choosing files.
    ExpectOutput({c.source}, kHeader + "\r\nConvert " + c.source + " to PDF" + c.message);
  }
}

TEST_F(FrontEndProcessTest, ABatchThatMatchesNothingPrintsNothingMore) {
  // The time-out setting is read per document only, so with none it does not
  // matter that it would be rejected.
  WriteSettings("[MORVIK_SETTINGS]\r\nActivateTimeout=maybe\r\n");
  work_.WriteFile("a.pdf", "x");
  work_.WriteFile("notes", "x");
  work_.WriteFile("sub/deep.doc", "x");
  // Without the recursive flag, sub/deep.doc is not reached, so nothing matches and only the
  // banner and blank line are printed.
  ExpectOutput({"{dir}/*.doc"}, kHeader + "\r\n");
  // In a batch, a.pdf and the extension-less notes are passed over without any line of their own.
  ExpectOutput({"{dir}/*.*", "false"}, kHeader + "Convert recursive is set to: false\r\n\r\n");
  // A pattern in a folder that does not exist prints nothing more, even with recursion on.
  ExpectOutput({"{dir}/none/*.doc", "true"}, kHeader + "Convert recursive is set to: true\r\n\r\n");
}

TEST_F(FrontEndProcessTest, ARejectedTimeoutSwitchEndsTheRunBeforeAnyConversion) {
  work_.WriteFile("a.doc", "x");
  work_.WriteFile("b.doc", "x");
  const struct {
    std::string value;
    std::string shown;
  } kCases[] = {
      {"maybe", "maybe"},
      {"\"\"", ""},
      {"1,5e", "1,5e"},
      {std::string("no\0pe", 5), std::string("no\0pe", 5)},  // the message goes on after the zero
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    // Each case overwrites mk.ini with its own value before the run.
    WriteSettings("[MORVIK_SETTINGS]\r\nActivateTimeout=" + c.value + "\r\n");
    const ChildResult result = Mk({"{dir}/*.doc"});
    // The banner and blank line are printed before the first document's settings are read. The
    // abort then goes to stderr with exit code 1, and no a.pdf is written.
    EXPECT_EQ(result.out, kHeader + "\r\n");
    EXPECT_EQ(result.err, std::string("mk: the run was aborted by an error of class "
                                      "EConvertError: '") +
                              c.shown + "' ist kein gültiger boolescher Wert\r\n");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_FALSE(testing::PathExists(work_ / "a.pdf"));
  }
}

}  // namespace
}  // namespace mk
