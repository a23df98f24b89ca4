// Placeholder until the POSIX file system lands.
#include "platform/files.h"
namespace mk::platform {
std::unique_ptr<FileSystem> FileSystem::CreateReal() { return nullptr; }
}
