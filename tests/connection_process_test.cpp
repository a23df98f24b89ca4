// mk_fake, the tool with the fake automation server in place of the office,
// run as a process: what a conversion prints, byte for byte, and which calls
// reach the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "app/messages.h"
#include "formats/causes.h"
#include "formats/file_url.h"
#include "testing/child_process.h"
#include "testing/file_bytes.h"
#include "testing/temp_dir.h"

namespace mk {
namespace {

using testing::ChildOptions;
using testing::ChildResult;

// Every run's output starts with this banner: two CR LF pairs, 56 plus signs, then three CR LF
// pairs.
const std::string kHeader = "\r\n\r\n" + std::string(56, '+') + "\r\n\r\n\r\n";

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline splits only at '\n', so the CR of each CR LF stays at the end of its line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

/// The sources of the "Convert ... to PDF" lines, in order.
std::vector<std::string> ConvertedSources(const std::string& out) {
  std::vector<std::string> sources;
  for (const std::string& line : SplitLines(out)) {
    // "Convert /d/a.doc to PDF...done." gives "/d/a.doc": the text starts at index 8, the length
    // of "Convert ", and runs up to " to PDF".
    if (line.rfind("Convert ", 0) == 0) sources.push_back(line.substr(8, line.find(" to PDF") - 8));
  }
  return sources;
}

class ConnectionProcessTest : public ::testing::Test {
 protected:
  ConnectionProcessTest() {
    // Written once per test; every Run reaches it through XDG_CONFIG_HOME.
    dir_.WriteFile("config/MorvikMaker/mk.ini", "[MORVIK_SETTINGS]\nActivateTimeout=False\n");
  }

  /// Runs mk_fake with args and a fault script for the fake server; the
  /// server's call log is kept in log_.
  ChildResult Run(const std::vector<std::string>& args, const std::string& script,
                  const std::string& working_dir = "") {
    ChildOptions options;
    options.args = args;
    options.working_dir = working_dir;
    options.timeout = std::chrono::seconds(60);
    // WriteFile returns the path it wrote, and that path becomes MK_FAKE_AUTOMATION. The appended
    // log line sends the server's calls to calls.log.
    options.env = {{"XDG_CONFIG_HOME", dir_ / "config"},
                   {"MK_FAKE_AUTOMATION",
                    dir_.WriteFile("script", script + "\nlog " + (dir_ / "calls.log") + "\n")}};
    // The test's own variables, such as LC_ALL, come after the fixed two.
    options.env.insert(options.env.end(), env_.begin(), env_.end());
    options.terminal = terminal_;
    ChildResult result = testing::RunChild(MK_FAKE_EXE_PATH, options);
    // Every run must exit with 0 and write nothing to standard error, even when a conversion
    // fails.
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    // The log is read after the child ends and replaces whatever the previous Run left in log_.
    log_ = SplitLines(testing::ReadFileBytes(dir_ / "calls.log"));
    return result;
  }

  int Count(const std::string& prefix) const {
    // A line counts when it starts with prefix, so "Factory.CreateObject" matches every such call,
    // whatever its arguments.
    return static_cast<int>(std::count_if(log_.begin(), log_.end(), [&](const std::string& line) {
      return line.rfind(prefix, 0) == 0;
    }));
  }

  testing::TempDir dir_;
  /// More variables for the child's environment.
  std::vector<std::pair<std::string, std::string>> env_;
  /// The child's streams that go to a pseudo-terminal.
  ChildOptions::Terminal terminal_ = ChildOptions::Terminal::kNone;
  std::vector<std::string> log_;
};

TEST_F(ConnectionProcessTest, ReportsEachOutcomeOnTheConvertLine) {
  const std::string doc = dir_.WriteFile("docs/a.doc", "text");
  const std::string pdf = dir_ / "docs/a.pdf";
  // Each script makes one step fail. An exception's text appears after "Error:" without its final
  // period; a failing CreateObject status is reported with the class id; a null document and a
  // missing PDF are reported through their cause texts.
  const struct {
    const char* script;
    std::string tail;
    bool pdf_written;
  } kCases[] = {
      {"", "...done.\r\n", true},
      {"exception loadComponentFromURL 0 Datei nicht gefunden.",
       "...failed.\r\nError: Datei nicht gefunden\r\n", false},
      {"status CreateObject 80004005",
       "...failed.\r\nError: OLE-Fehler 80004005, ClassID: "
       "{DC6F290F-60A5-4558-ABDB-79029FA613A8}\r\n",
       false},
      {"null loadComponentFromURL",
       "...failed.\r\nError: " + CauseText(FailureCause::kNotLoaded, doc) + "\r\n", false},
      {"nostorefile", "...failed.\r\nError: " + CauseText(FailureCause::kNotWritten, pdf) + "\r\n",
       false},
      {"exception StoreToURL 0 Schreibfehler",
       "...failed.\r\nError: " + CauseText(FailureCause::kNotWritten, pdf) + "\r\n", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.script);
    // The PDF from the previous case is removed first, so pdf_written checks this run alone.
    std::remove(pdf.c_str());
    ChildResult result = Run({doc}, c.script);
    EXPECT_EQ(result.out, kHeader + "Convert " + doc + " to PDF" + c.tail);
    EXPECT_EQ(testing::PathExists(pdf), c.pdf_written);
  }
}

TEST_F(ConnectionProcessTest, ABatchGoesOnAfterAFailedDocument) {
  for (const char* name : {"a.doc", "b.doc", "c.doc"})
    dir_.WriteFile(std::string("docs/") + name, "x");
  // The ":2" targets the second load only, which is why only the middle document of the expected
  // output fails.
  ChildResult result = Run({dir_ / "docs/*.doc"}, "exception loadComponentFromURL:2 0 Kaputt.");

  // The documents come in the file system's order.
  const std::vector<std::string> sources = ConvertedSources(result.out);
  ASSERT_EQ(sources.size(), 3u);
  // Inside a batch, an empty line follows the failed document's Error line before the next Convert
  // line.
  EXPECT_EQ(result.out, kHeader + "Convert " + sources[0] + " to PDF...done.\r\n" + "Convert " +
                            sources[1] + " to PDF...failed.\r\nError: Kaputt\r\n\r\n" + "Convert " +
                            sources[2] + " to PDF...done.\r\n");
  // The third document is converted through the service manager that the
  // second one left connected.
  EXPECT_EQ(Count("Factory.CreateObject"), 2);
  // Three loads but two stores: the document whose load failed is never stored.
  EXPECT_EQ(Count("Desktop.loadComponentFromURL"), 3);
  EXPECT_EQ(Count("Document.StoreToURL"), 2);
}

TEST_F(ConnectionProcessTest, QuestionMarkIsOneCharacterAsTheUsersLocaleDecodesIt) {
  // The pattern's ? must match exactly one character. The first name has one there in any locale,
  // the second has one only when its two bytes decode as a single character, and the third always
  // has two.
  for (const char* name : {"Bericht-a-1.doc", "Bericht-\xC3\xA4-1.doc", "Bericht-ab-1.doc"}) {
    dir_.WriteFile(std::string("docs/") + name, "x");
  }
  // A batch needs "*." in the pattern.
  const struct {
    const char* locale;
    std::vector<std::string> converted;
  } kCases[] = {
      {"C.UTF-8", {"Bericht-a-1.doc", "Bericht-\xC3\xA4-1.doc"}},
      // The two bytes of "\xC3\xA4" are two characters here.
      {"C", {"Bericht-a-1.doc"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.locale);
    // LC_ALL overrides the child's other locale variables.
    env_ = {{"LC_ALL", c.locale}};
    std::vector<std::string> sources =
        ConvertedSources(Run({dir_ / "docs/Bericht-?-*.doc"}, "").out);
    std::vector<std::string> expected;
    for (const std::string& name : c.converted) expected.push_back(dir_ / ("docs/" + name));
    // Sorted because the file system's order is not fixed.
    std::sort(sources.begin(), sources.end());
    EXPECT_EQ(sources, expected);
  }
}

TEST_F(ConnectionProcessTest, HandsTheOfficeAnAbsoluteUrlThatKeepsTheName) {
  // The name holds a space, "#" and "%", all of which must be percent-encoded in a URL, plus a
  // non-ASCII letter.
  const std::string name = "Bericht #1 100% \xC3\xBC.doc";
  dir_.WriteFile("docs/" + name, "text");
  // The document is given relative to the working directory dir_, so the tool must build the
  // absolute URL itself.
  ChildResult result = Run({"docs/" + name, "false", "true"}, "", dir_.path());
  EXPECT_NE(result.out.find("...done.\r\n"), std::string::npos);
  EXPECT_TRUE(testing::PathExists(dir_ / "docs/Bericht #1 100% \xC3\xBC.pdf"));

  const std::string folder_url = platform::PosixFileUrl(dir_.path());
  // A space becomes %20, "#" becomes %23, "%" becomes %25, and the letter becomes its
  // percent-encoded UTF-8 bytes; the expected PDF on disk keeps the raw name.
  const std::string load = "Desktop.loadComponentFromURL method(text:" + folder_url +
                           "/docs/Bericht%20%231%20100%25%20%C3%BC.doc, text:_blank, i4:0, "
                           "ref(variant):array[2])";
  const std::string store = "Document.StoreToURL method(text:" + folder_url +
                            "/docs/Bericht%20%231%20100%25%20%C3%BC.pdf, ref(variant):array[2])";
  EXPECT_EQ(Count(load), 1);
  EXPECT_EQ(Count(store), 1);
}

/// text with every occurrence of each name replaced by its shown form.
std::string WithNamesShown(std::string text,
                           const std::vector<std::pair<std::string, std::string>>& names) {
  for (const auto& [name, shown] : names) {
    // The search resumes after the inserted text, so a shown form that contains its own name, like
    // the München entry, is not replaced again.
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
      text.replace(at, name.size(), shown);
      at += shown.size();
    }
  }
  return text;
}

TEST_F(ConnectionProcessTest, NamesCannotRewriteATerminalButPipesGetTheirBytes) {
  env_ = {{"LC_ALL", "C.UTF-8"}};
  // Each name with what a terminal shows of it.
  const std::vector<std::pair<std::string, std::string>> names = {
      {dir_ / "out\tput", dir_ / "out\\tput"},
      {"line\nbreak", "line\\nbreak"},
      {"back\rto start", "back\\rto start"},
      {"clear\033[2J\033[H", "clear\\033[2J\\033[H"},
      {"csi\xC2\x9BK", "csi\\302\\233K"},
      {"M\xC3\xBCnchen \\ so", "M\xC3\xBCnchen \\ so"},
  };
  // names[0] is the output folder with a tab in its name; only the entries from index 1 on become
  // documents.
  dir_.MakeFolder("out\tput");
  for (size_t i = 1; i < names.size(); ++i) dir_.WriteFile("docs/" + names[i].first + ".doc", "x");
  const std::vector<std::string> batch = {dir_ / "docs/*.doc", dir_ / "out\tput", "false", "true"};

  // Through a pipe, the names reach the output as their raw bytes, control characters included.
  const std::string piped = Run(batch, "").out;
  for (size_t i = 1; i < names.size(); ++i) {
    EXPECT_NE(piped.find("Convert " + (dir_ / "docs/") + names[i].first + ".doc to PDF...done.\r\n"),
              std::string::npos);
  }
  // With standard output on a pseudo-terminal, the same run must show tab, CR and LF as \t, \r and
  // \n, and ESC and the two-byte C1 sequence as octal escapes, while plain backslashes and
  // printable UTF-8 stay as they are.
  terminal_ = ChildOptions::Terminal::kStdout;
  const std::string shown = Run(batch, "").terminal;
  EXPECT_EQ(shown, WithNamesShown(piped, names));
  // Neither an ESC nor the C1 byte pair may reach the terminal, since a terminal could act on
  // them.
  EXPECT_EQ(shown.find('\033'), std::string::npos);
  EXPECT_EQ(shown.find("\xC2\x9B"), std::string::npos);

  // The Error line names the document as the Convert line does.
  const std::string doc = dir_ / "docs/line\nbreak.doc";
  const std::string failed =
      "...failed.\r\nError: " + CauseText(FailureCause::kNotLoaded, doc) + "\r\n";
  // On a terminal the escaped name also appears in the Error line's cause text, not only in the
  // Convert line.
  EXPECT_EQ(Run({doc}, "null loadComponentFromURL").terminal,
            WithNamesShown(kHeader + "Convert " + doc + " to PDF" + failed, names));
  terminal_ = ChildOptions::Terminal::kNone;
  // Back on a pipe, both lines carry the raw name again.
  EXPECT_EQ(Run({doc}, "null loadComponentFromURL").out, kHeader + "Convert " + doc + " to PDF" + failed);
}

}  // namespace
}  // namespace mk
