#include "platform/console.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mk::platform {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

class StandardSink : public ConsoleSink {
 public:
  StandardSink() {
    // A closed pipe must be a write error we report, not a silent death.
    ::signal(SIGPIPE, SIG_IGN);
  }
  bool StdoutIsTerminal() override { return ::isatty(STDOUT_FILENO) == 1; }
  bool WriteStdout(std::string_view bytes) override { return WriteAll(STDOUT_FILENO, bytes); }
  void WriteStderr(std::string_view bytes) override { WriteAll(STDERR_FILENO, bytes); }
  bool StderrIsTerminal() override { return ::isatty(STDERR_FILENO) == 1; }
  bool StreamsShareTerminal() override {
    struct stat out, err;
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 &&
           S_ISCHR(out.st_mode) && S_ISCHR(err.st_mode) && out.st_rdev == err.st_rdev;
  }
  int StderrColumns() override {
    winsize size{};
    return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
  }
  bool TerminalTakesEscapes() override {
    // A terminal that says it is dumb (an editor's shell buffer) may take a
    // carriage return and nothing more.
    const char* term = ::getenv("TERM");
    return term != nullptr && *term != '\0' && ::strcmp(term, "dumb") != 0;
  }
};

}  // namespace

std::unique_ptr<ConsoleSink> ConsoleSink::CreateStandard() {
  return std::make_unique<StandardSink>();
}

}  // namespace mk::platform
