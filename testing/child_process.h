// Running a program of ours as a child process, for tests that check what a
// whole process prints and how it ends (POSIX).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace mk::testing {

struct ChildOptions {
  std::vector<std::string> args;  ///< argv[1] on
  /// Variables set (or overridden) in the child's environment.
  std::vector<std::pair<std::string, std::string>> env;
  /// Variables removed from the child's environment.
  std::vector<std::string> unset_env;
  std::string working_dir;  ///< empty: the test's own
  /// The child is killed (SIGKILL) when it runs longer; the result says so.
  std::chrono::seconds timeout{300};
  /// The standard streams that go to a pseudo-terminal of the test's own
  /// instead of a pipe: in raw mode (bytes pass as written), 80 columns.
  enum class Terminal { kNone, kStdout, kStderr, kBoth };
  Terminal terminal = Terminal::kNone;
};

struct ChildResult {
  std::string out;       ///< standard output, byte for byte
  std::string err;       ///< standard error
  std::string terminal;  ///< what reached the pseudo-terminal, if there was one
  int exit_code = -1;    ///< -1 when ended by a signal
  int term_signal = 0;
  bool timed_out = false;
};

/// A running child whose standard output and error are collected as they come.
class Child {
 public:
  static std::unique_ptr<Child> Start(const std::string& program, const ChildOptions& options);
  ~Child();  ///< kills a child still running, then reaps it

  int pid() const;
  /// Waits until standard output holds text; false when the child ended or
  /// timeout passed first.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout);
  /// Standard output so far.
  std::string OutputSoFar() const;
  void Signal(int signal_number);
  /// Waits for the end (killing the child at the options' timeout) and gives
  /// what it wrote and how it ended.
  ChildResult Wait();

  struct State;

 private:
  Child() = default;
  std::unique_ptr<State> state_;
};

/// Runs program to its end.
ChildResult RunChild(const std::string& program, const ChildOptions& options);

}  // namespace mk::testing
