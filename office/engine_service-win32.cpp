// No engine service on Windows: the office's COM server starts one engine
// per user by itself.
#include <cstdio>

#include "office/engine_service.h"

namespace mk::office {

int ServeEngines(int, const WarmUp&) {
  std::fputs("mk: --serve is for POSIX systems; on Windows the office runs one engine a user\n",
             stderr);
  return 1;
}

void StartEngineService(int) {}

}  // namespace mk::office
