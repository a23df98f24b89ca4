#include "platform/process_control.h"

#include <windows.h>

#include <atomic>

#include "platform/console.h"
#include "platform/services.h"

namespace mk::platform {
namespace {

std::atomic<ConsoleEventHandler> g_handler{nullptr};
std::atomic<bool> g_ending{false};

// Windows runs this on a new thread of its own for every console event.
BOOL WINAPI ConsoleEventThunk(DWORD event) {
  ConsoleEventHandler handler = g_handler.load();
  return handler && handler(event) ? TRUE : FALSE;
}

}  // namespace

void InstallConsoleEventHandler(ConsoleEventHandler handler) {
  g_handler.store(handler);
  ::SetConsoleCtrlHandler(ConsoleEventThunk, TRUE);
}

void EndProcess(int code) {
  if (g_ending.exchange(true)) {
    // Another thread is ending the process; ExitProcess ends this one too.
    for (;;) ::Sleep(INFINITE);
  }
  console().FlushQuietly();
  ::ExitProcess(static_cast<UINT>(code));
}

}  // namespace mk::platform
