#include "platform/console.h"

#include <errno.h>
#include <signal.h>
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
};

}  // namespace

std::unique_ptr<ConsoleSink> ConsoleSink::CreateStandard() {
  return std::make_unique<StandardSink>();
}

}  // namespace mk::platform
