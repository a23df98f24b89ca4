// Roles that a Windows test runs as a child process, to see how a whole
// process ends: mk_win32_roles <role>.
#include <windows.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/process_control.h"
#include "platform/services.h"

namespace {

// Output that waits in the buffer, then several threads and the main thread
// end the process at once: the output comes out once, and the first code wins.
int EndFromThreads() {
  mk::platform::console().Write("partial");
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([] { mk::platform::EndProcess(3); });
  mk::platform::EndProcess(3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "end-from-threads") == 0) return EndFromThreads();
  return 2;
}
