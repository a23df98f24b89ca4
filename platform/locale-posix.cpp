// Placeholder until the POSIX locale lands.
#include "platform/locale.h"
namespace mk::platform {
std::unique_ptr<Locale> Locale::CreateReal() { return nullptr; }
}
