// A stand-in process for tests that look processes up by executable name: the
// tests run copies of it under the names they need. It sleeps until a signal
// ends it.
#include <unistd.h>

int main() {
  for (;;) ::pause();
}
