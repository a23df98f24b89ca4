// The status line of a batch, with mk_fake run on a pseudo-terminal and
// through pipes: it shows where standard error is a terminal, never stands
// on the screen while standard output writes, and standard output's bytes
// are the same in every case.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace mk {
namespace {

using testing::ChildOptions;
using testing::ChildResult;
using Terminal = ChildOptions::Terminal;

class ProgressProcessTest : public ::testing::Test {
 protected:
  ProgressProcessTest() {
    dir_.WriteFile("config/MorvikMaker/mk.ini", "[MORVIK_SETTINGS]\nActivateTimeout=False\n");
    for (const char* name : {"a.doc", "b.doc", "c.doc"}) {
      dir_.WriteFile(std::string("docs/") + name, "x");
    }
    dir_.MakeFolder("out");
  }

  /// mk_fake on the batch of three, with options before the arguments. With
  /// one engine the second document fails; with two, side by side, none
  /// does (which one would fail would depend on the engines' pace).
  ChildResult Run(Terminal terminal, const std::vector<std::string>& options = {},
                  const std::string& term = "xterm") {
    const std::string script = engines_ == 1 ? "exception loadComponentFromURL:2 0 Kaputt.\n"
                                             : "engines " + std::to_string(engines_) +
                                                   "\nstaging " + dir_.MakeFolder("staging") + "\n";
    ChildOptions child;
    child.args = options;
    child.args.insert(child.args.end(), {dir_ / "docs/*.doc", dir_ / "out", "false", "true"});
    child.timeout = std::chrono::seconds(60);
    child.terminal = terminal;
    child.env = {{"XDG_CONFIG_HOME", dir_ / "config"},
                 {"TERM", term},
                 {"MK_FAKE_AUTOMATION", dir_.WriteFile("script", script)}};
    ChildResult result = testing::RunChild(MK_FAKE_EXE_PATH, child);
    EXPECT_EQ(result.exit_code, 0);
    return result;
  }

  testing::TempDir dir_;
  int engines_ = 1;
};

const char kStatus[] = R"(\d+ done, \d+ failed of 3, \d+ engines? busy[^\r\n\x1b]*)";

/// A terminal's bytes cut into what the status line drew and took down and
/// the rest. Fails the test where the rest (standard output's bytes) went to
/// the screen while a status line stood on it; gives the rest.
std::string WithoutStatusLines(const std::string& screen, int* shown_times) {
  const std::regex status(std::string(R"(^(\r)") + kStatus + R"(\x1b\[K|)" +
                          R"(\x1bD\x1bM\x1b7\x1bD\r)" + kStatus + R"(\x1b\[K\x1b8))");
  const std::regex lift(R"(^(\r\x1b\[K|\x1b7\x1bD\r\x1b\[K\x1b8))");
  std::string rest;
  bool shown = false;
  bool said = false;
  *shown_times = 0;
  for (size_t at = 0; at < screen.size();) {
    std::smatch match;
    const std::string tail = screen.substr(at);
    if (std::regex_search(tail, match, status)) {
      shown = true;
      ++*shown_times;
    } else if (std::regex_search(tail, match, lift)) {
      shown = false;
    } else {
      if (shown && !said) {
        ADD_FAILURE() << "standard output under the status line at byte " << at << ": "
                      << tail.substr(0, 40);
        said = true;
      }
      rest += screen[at++];
      continue;
    }
    at += match.length(0);
  }
  EXPECT_FALSE(shown) << "the status line stays after the run";
  return rest;
}

TEST_F(ProgressProcessTest, StatusLineOnlyOnATerminalAndNeverInStandardOutput) {
  for (const int engines : {1, 2}) {
    SCOPED_TRACE(engines);
    engines_ = engines;
    const ChildResult piped = Run(Terminal::kNone);
    ASSERT_EQ(piped.out.find("...failed.\r\nError: Kaputt\r\n") != std::string::npos, engines == 1);
    EXPECT_EQ(piped.err, "");

    int shown = 0;
    // One terminal for both: the line is taken down before standard output
    // writes, also below a Convert line that waits for its result.
    const ChildResult both = Run(Terminal::kBoth);
    EXPECT_EQ(WithoutStatusLines(both.terminal, &shown), piped.out);
    EXPECT_GE(shown, 3);
    EXPECT_NE(both.terminal.find("\033D\033M"), std::string::npos);
    EXPECT_NE(both.terminal.find(engines == 1 ? "2 done, 1 failed of 3" : "3 done, 0 failed of 3"),
              std::string::npos);

    // Standard error alone on the terminal: standard output's bytes as piped.
    const ChildResult error_only = Run(Terminal::kStderr);
    EXPECT_EQ(error_only.out, piped.out);
    EXPECT_EQ(WithoutStatusLines(error_only.terminal, &shown), "");
    EXPECT_GE(shown, 3);

    EXPECT_EQ(Run(Terminal::kStderr, {"--no-progress"}).terminal, "");
  }
}

TEST_F(ProgressProcessTest, ATerminalWithoutEscapesGetsCarriageReturnsAndBlanks) {
  const ChildResult piped = Run(Terminal::kNone);
  const ChildResult error_only = Run(Terminal::kStderr, {}, "dumb");
  EXPECT_EQ(error_only.out, piped.out);
  EXPECT_EQ(error_only.terminal.find('\x1b'), std::string::npos);
  EXPECT_TRUE(std::regex_search(error_only.terminal, std::regex(std::string("^\r") + kStatus)));
  EXPECT_TRUE(std::regex_search(error_only.terminal, std::regex("\r +\r$")));
}

TEST_F(ProgressProcessTest, ProgressOptionWritesPlainLinesForLogs) {
  const ChildResult piped = Run(Terminal::kNone);
  const ChildResult logged = Run(Terminal::kNone, {"--progress"});
  EXPECT_EQ(logged.out, piped.out);
  EXPECT_TRUE(std::regex_match(
      logged.err, std::regex(R"(mk: 2 done, 1 failed of 3, 0 engines busy, [^\r\n]*\r\n)")));
}

}  // namespace
}  // namespace mk
