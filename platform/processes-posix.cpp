// Placeholder until the POSIX process table lands.
#include "platform/processes.h"
namespace mk::platform {
std::unique_ptr<ProcessTable> ProcessTable::CreateReal() { return nullptr; }
}
