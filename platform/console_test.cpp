/*
 * Tests the console through FakeConsoleSink, which records the bytes the console sends to each
 * stream. Table-driven tests run lists of Steps through ConsoleUnderTest and compare the list of
 * writes to standard output, so they check where buffering cuts the bytes as well as the bytes
 * themselves. Other tests check the status line against fake terminals, the escaping of names,
 * thrown output errors, lines written from two threads, and that ScopedFakeConsole restores the
 * console.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "platform/services.h"
#include "testing/fake_console.h"
#include "testing/fake_locale.h"
#include "testing/scoped_services.h"

namespace mk::platform {
namespace {

using testing::ConsoleRecord;
using testing::FakeConsoleSink;

// One console call; kFlush and kQuietFlush ignore text.
struct Step {
  enum Op { kWrite, kLine, kProgress, kFlush, kLast, kQuietFlush } op;
  std::string text;
};

// record must stay declared before console, because console's initializer hands it to the sink;
// the test keeps its own pointer to read after the sink has moved in.
struct ConsoleUnderTest {
  explicit ConsoleUnderTest(bool terminal)
      : record(std::make_shared<ConsoleRecord>()),
        console(std::make_unique<FakeConsoleSink>(record, terminal)) {}

  void Run(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      switch (step.op) {
        case Step::kWrite:
          console.Write(step.text);
          break;
        case Step::kLine:
          console.WriteLine(step.text);
          break;
        case Step::kProgress:
          console.WriteAndFlush(step.text);
          break;
        case Step::kFlush:
          console.Flush();
          break;
        case Step::kLast:
          console.WriteLastLine(step.text);
          break;
        case Step::kQuietFlush:
          console.FlushQuietly();
          break;
      }
    }
  }

  std::shared_ptr<ConsoleRecord> record;
  Console console;
};

TEST(ConsoleTest, WritesWhenTheBufferingRuleSays) {
  // a127 plus one byte fills the 128-byte buffer exactly; x300 gives two full buffers with 44
  // bytes left, which only a Flush sends.
  const std::string a127(127, 'a');
  const std::string x300(300, 'x');
  const struct {
    const char* name;
    bool terminal;
    std::vector<Step> steps;
    // The writes in order; an empty list means nothing left the buffer.
    std::vector<std::string> writes;  // each write to standard output
  } kCases[] = {
      {"pipe holds lines back", false, {{Step::kLine, "one"}, {Step::kWrite, "two\r\n"}}, {}},
      {"pipe writes a full buffer",
       false,
       {{Step::kWrite, a127}, {Step::kWrite, "bc"}},
       {a127 + "b"}},
      {"pipe cuts long text into buffers",
       false,
       {{Step::kWrite, x300}},
       {std::string(128, 'x'), std::string(128, 'x')}},
      {"pipe flush writes the rest",
       false,
       {{Step::kWrite, x300}, {Step::kFlush, ""}, {Step::kFlush, ""}},
       {std::string(128, 'x'), std::string(128, 'x'), std::string(44, 'x')}},
      {"progress text goes out at once",
       false,
       {{Step::kLine, "Header"}, {Step::kProgress, "Convert a.doc to PDF"}},
       {"Header\r\nConvert a.doc to PDF"}},
      {"terminal writes each complete line",
       true,
       {{Step::kWrite, "ab"}, {Step::kWrite, "c\r\nd"}, {Step::kLine, ""}},
       {"abc\r\n", "d\r\n"}},
      {"terminal writes lines of one text together",
       true,
       {{Step::kWrite, "a\r\nb\r\nc"}},
       {"a\r\nb\r\n"}},
      {"terminal flush writes a partial line",
       true,
       {{Step::kWrite, "Convert "}, {Step::kProgress, "a.doc to PDF"}},
       {"Convert a.doc to PDF"}},
  };
  // Each case gets a fresh console, and SCOPED_TRACE names the case in any failure.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ConsoleUnderTest t(c.terminal);
    t.Run(c.steps);
    EXPECT_EQ(t.record->out_writes(), c.writes);
  }
}

TEST(ConsoleTest, NothingFollowsTheLastLine) {
  // Every step here must send nothing once the last line is out, including 300 bytes that would
  // fill the buffer twice and a second WriteLastLine.
  const std::vector<Step> kAfter = {{Step::kWrite, "...failed.\r\n"},
                                    {Step::kLine, "Error: x"},
                                    {Step::kProgress, "Convert b.doc to PDF"},
                                    {Step::kWrite, std::string(300, 'x')},
                                    {Step::kFlush, ""},
                                    {Step::kQuietFlush, ""},
                                    {Step::kLast, "second message"}};
  // On the terminal, Header goes out alone as a complete line, while the partial "Convert a.doc"
  // waits and leaves in the same write as the last line.
  const struct {
    const char* name;
    bool terminal;
    std::vector<Step> before;
    std::vector<std::string> writes;
  } kCases[] = {
      {"pipe: what waits goes first, in one write",
       false,
       {{Step::kLine, "Header"}, {Step::kWrite, "Convert a.doc to PDF"}, {Step::kLast, "\r\nEnd"}},
       {"Header\r\nConvert a.doc to PDF\r\nEnd\r\n"}},
      {"terminal: a partial line goes first",
       true,
       {{Step::kLine, "Header"}, {Step::kWrite, "Convert a.doc"}, {Step::kLast, "\r\nEnd"}},
       {"Header\r\n", "Convert a.doc\r\nEnd\r\n"}},
      {"nothing waits", false, {{Step::kLast, "End"}}, {"End\r\n"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ConsoleUnderTest t(c.terminal);
    t.Run(c.before);
    t.Run(kAfter);
    EXPECT_EQ(t.record->out_writes(), c.writes);
  }
}

TEST(ConsoleTest, NamesAreEscapedOnlyOnATerminal) {
  testing::FakeLocale locale;
  testing::ScopedService use_locale(&locale);
  // The name holds a line feed, the byte 27, a backslash and a two-byte character; on a terminal
  // only the first two change, and the backslash stays single.
  const std::string name = "a\nb\033[31m\\c\xC3\xA4.doc";
  EXPECT_EQ(ConsoleUnderTest(true).console.ShownName(name), "a\\nb\\033[31m\\c\xC3\xA4.doc");
  EXPECT_EQ(ConsoleUnderTest(false).console.ShownName(name), name);
}

TEST(ConsoleTest, StatusLineStaysClearOfStandardOutputOnOneTerminal) {
  auto record = std::make_shared<ConsoleRecord>();
  testing::FakeTerminals terminals;
  terminals.stdout_terminal = terminals.stderr_terminal = terminals.shared = true;
  Console console(std::make_unique<FakeConsoleSink>(record, terminals));
  // Expected twice on the screen, once for each status line drawn while standard output's row is
  // unfinished.
  const std::string below = "\033D\033M\0337\033D\r";
  console.SetStatusLine("0 of 2");
  console.WriteAndFlush("Convert a to PDF");
  console.SetStatusLine("1 busy");
  console.WriteAndFlush("...done.\r\n");
  console.WriteError("mk: warning\r\n");
  console.SetStatusLine("");
  console.WriteLastLine("end");
  // Comes after the last line, so the screen must end with "end".
  console.SetStatusLine("after the end");

  // Standard output's bytes match the written texts exactly, with no status line bytes mixed in.
  EXPECT_EQ(record->out(), "Convert a to PDF...done.\r\nend\r\n");
  // A row for each step above.
  // clang-format off
  EXPECT_EQ(record->screen(),
            "\r0 of 2\033[K"
            "\r\033[K" "Convert a to PDF" + below + "0 of 2\033[K\0338" +
            below + "1 busy\033[K\0338"
            "\0337\033D\r\033[K\0338" "...done.\r\n" "\r1 busy\033[K"
            "\r\033[K" "mk: warning\r\n" "\r1 busy\033[K"
            "\r\033[K"
            "end\r\n");
  // clang-format on
}

TEST(ConsoleTest, StatusLineOnlyOnATerminalOfItsOwnAndNotAfterTheEnd) {
  auto record = std::make_shared<ConsoleRecord>();
  testing::FakeTerminals terminals;
  terminals.stderr_terminal = true;
  // Only standard error is a terminal, so the status line is drawn there but is not lifted around
  // standard output's bytes.
  Console console(std::make_unique<FakeConsoleSink>(record, terminals));
  console.SetStatusLine("0 of 2");
  console.WriteAndFlush("Convert a to PDF");
  // Takes the line down and ends it; the SetStatusLine after it adds nothing to standard error.
  console.FlushQuietly();
  console.SetStatusLine("1 of 2");
  // One draw of "0 of 2" and one erase; "1 of 2" never appears.
  EXPECT_EQ(record->err(), "\r0 of 2\033[K\r\033[K");
  EXPECT_EQ(record->out(), "Convert a to PDF");

  auto piped = std::make_shared<ConsoleRecord>();
  Console no_terminal(std::make_unique<FakeConsoleSink>(piped, testing::FakeTerminals{}));
  EXPECT_FALSE(no_terminal.StatusLineShows());
  // With no terminal the status line writes nothing at all.
  no_terminal.SetStatusLine("0 of 2");
  EXPECT_EQ(piped->err(), "");
}

TEST(ConsoleTest, FailedWriteThrowsOutputErrorButNotWhenQuiet) {
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    ConsoleUnderTest t(terminal);
    t.record->FailStdoutFrom(1);
    try {
      // The flush inside WriteAndFlush reaches the failing sink on both pipe and terminal, and the
      // failure must surface as the output error class.
      t.console.WriteAndFlush("Convert a.doc to PDF");
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.ClassName(), "EOutputError");
    }
    // Stays buffered: it is short and has no line break. FlushQuietly then meets the failing sink
    // without throwing, and out stays empty.
    t.console.Write("...done.");
    EXPECT_NO_THROW(t.console.FlushQuietly());
    EXPECT_EQ(t.record->out(), "");
  }
}

TEST(ConsoleTest, FullBufferThatCannotBeWrittenThrows) {
  ConsoleUnderTest t(false);
  t.record->FailStdoutFrom(1);
  // 128 bytes fill the buffer inside Write itself, so Write throws with no Flush called.
  EXPECT_THROW(t.console.Write(std::string(128, 'x')), Error);
}

TEST(ConsoleTest, StandardErrorIsUnbuffered) {
  ConsoleUnderTest t(false);
  t.console.Write("pending");
  t.console.WriteError("Exception EConvertError: x\r\n");
  // "pending" still waits in the pipe buffer while the error goes straight to standard error.
  EXPECT_EQ(t.record->err(), "Exception EConvertError: x\r\n");
  EXPECT_EQ(t.record->out(), "");
}

TEST(ConsoleTest, LinesFromTwoThreadsStayWhole) {
  ConsoleUnderTest t(false);
  // Each thread writes 500 lines of 100 bytes; each WriteLine is a single Write under the lock, so
  // the lines cannot interleave.
  auto writer = [&t](char c) {
    for (int i = 0; i < 500; ++i) t.console.WriteLine(std::string(100, c));
  };
  std::thread other(writer, 'b');
  writer('a');
  other.join();
  // 1000 lines of 102 bytes are 102000 bytes: 796 full buffers of 128 leave 112 bytes, which only
  // this Flush sends.
  t.console.Flush();

  std::string out = t.record->out();
  size_t lines = 0;
  // Stepping by 102 bytes checks that every line is whole and that all 1000 arrive.
  for (size_t start = 0; start < out.size(); start += 102, ++lines) {
    std::string line = out.substr(start, 102);
    ASSERT_EQ(line, std::string(100, line[0]) + "\r\n") << "line " << lines;
  }
  EXPECT_EQ(lines, 1000u);
}

TEST(ScopedFakeConsoleTest, StandsInForTheConsoleAndRestoresIt) {
  Console* before = &console();
  {
    // Stands in for the process's console inside this block; after it, console() must return the
    // same object as before.
    testing::ScopedFakeConsole fake;
    console().WriteLine("Information: x");
    console().Flush();
    EXPECT_EQ(fake.out(), "Information: x\r\n");
  }
  EXPECT_EQ(&console(), before);
}

}  // namespace
}  // namespace mk::platform
