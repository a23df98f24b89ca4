// A console whose bytes land in memory, for tests of what the tool writes.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace mk::testing {

/// What a FakeConsoleSink saw, shared between the sink (owned by a Console)
/// and the test. Guarded: the watchdog and the interrupt handler write from
/// threads of their own.
class ConsoleRecord {
 public:
  /// Every byte written to standard output so far.
  std::string out() const;
  /// Every byte written to standard error so far.
  std::string err() const;
  /// Each WriteStdout call's bytes, in order: shows when the console flushed.
  std::vector<std::string> out_writes() const;
  /// Every byte written to either stream, in the order written: what one
  /// terminal that shows both receives.
  std::string screen() const;
  /// From the nth WriteStdout call on (1 for the first), writes fail and
  /// record nothing.
  void FailStdoutFrom(int nth);

 private:
  friend class FakeConsoleSink;
  mutable std::mutex mutex_;
  std::string err_;
  std::string screen_;
  std::vector<std::string> out_writes_;
  int attempts_ = 0;
  int fail_from_ = 0;
};

/// Which of the streams a FakeConsoleSink pretends are terminals, and what
/// kind.
struct FakeTerminals {
  bool stdout_terminal = false;
  bool stderr_terminal = false;
  bool shared = false;  ///< both on one terminal
  bool escapes = true;
  int columns = 80;
};

/// A ConsoleSink that records into a ConsoleRecord and pretends to be a
/// terminal or not.
class FakeConsoleSink : public platform::ConsoleSink {
 public:
  FakeConsoleSink(std::shared_ptr<ConsoleRecord> record, bool terminal)
      : record_(std::move(record)) {
    terminals_.stdout_terminal = terminal;
  }
  FakeConsoleSink(std::shared_ptr<ConsoleRecord> record, const FakeTerminals& terminals)
      : record_(std::move(record)), terminals_(terminals) {}

  bool StdoutIsTerminal() override { return terminals_.stdout_terminal; }
  bool WriteStdout(std::string_view bytes) override;
  void WriteStderr(std::string_view bytes) override;
  bool StderrIsTerminal() override { return terminals_.stderr_terminal; }
  bool StreamsShareTerminal() override { return terminals_.shared; }
  int StderrColumns() override { return terminals_.columns; }
  bool TerminalTakesEscapes() override { return terminals_.escapes; }

 private:
  std::shared_ptr<ConsoleRecord> record_;
  FakeTerminals terminals_;
};

/// Installs a Console over a FakeConsoleSink as the process's console for its
/// lifetime, then puts the previous console back.
class ScopedFakeConsole {
 public:
  explicit ScopedFakeConsole(bool terminal = false);
  ~ScopedFakeConsole();
  ScopedFakeConsole(const ScopedFakeConsole&) = delete;
  ScopedFakeConsole& operator=(const ScopedFakeConsole&) = delete;

  platform::Console& console() { return *console_; }
  ConsoleRecord& record() { return *record_; }
  std::string out() const { return record_->out(); }
  std::string err() const { return record_->err(); }

 private:
  std::shared_ptr<ConsoleRecord> record_;
  std::unique_ptr<platform::Console> console_;
  platform::Console* previous_;
};

}  // namespace mk::testing
