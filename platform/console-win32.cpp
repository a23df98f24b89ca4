#include "platform/console.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

namespace mk::platform {
namespace {

bool WriteAll(HANDLE handle, std::string_view bytes) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  while (!bytes.empty()) {
    DWORD chunk = bytes.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

class StandardSink : public ConsoleSink {
 public:
  StandardSink() {
    // The texts carry their own CR LF. In text mode the C runtime would turn
    // each LF into CR LF again (CR CR LF) for anything written through it.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
  }

  bool StdoutIsTerminal() override {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0 ||
           ::_isatty(::_fileno(stdout)) != 0;
  }

  bool StderrIsTerminal() override {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
  }
  // A process has one console at most: two streams that are consoles are
  // the same one.
  bool StreamsShareTerminal() override {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0 && StderrIsTerminal();
  }
  int StderrColumns() override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
  }
  bool TerminalTakesEscapes() override { return false; }

  // WriteFile passes the bytes as they are, whatever mode the C runtime
  // keeps for the descriptor.
  bool WriteStdout(std::string_view bytes) override {
    return WriteAll(::GetStdHandle(STD_OUTPUT_HANDLE), bytes);
  }
  void WriteStderr(std::string_view bytes) override {
    WriteAll(::GetStdHandle(STD_ERROR_HANDLE), bytes);
  }
};

}  // namespace

std::unique_ptr<ConsoleSink> ConsoleSink::CreateStandard() {
  return std::make_unique<StandardSink>();
}

}  // namespace mk::platform
