// A process that only waits: the long-lived Wine process that the Windows
// test run keeps up, and, copied under the engine's names, a stand-in engine
// for the process-termination tests. It ends by itself after the number of
// seconds given as its argument (600 by default), so none can linger.
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
  long seconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 600;
  ::Sleep(static_cast<DWORD>(seconds) * 1000);
  return 0;
}
