// The fuzz build has no office bridge: nothing it runs creates an automation
// object, and one that tried would be a fault of the target.
#include <cstdio>
#include <cstdlib>

#include "platform/automation.h"

namespace mk::automation {

std::unique_ptr<ObjectFactory> ObjectFactory::CreateReal() {
  std::fputs("fuzz build: no office bridge\n", stderr);
  std::abort();
}

}  // namespace mk::automation
