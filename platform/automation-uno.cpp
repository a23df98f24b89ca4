// Placeholder until the UNO bridge lands.
#include "platform/automation.h"
namespace mk::automation {
std::unique_ptr<ObjectFactory> ObjectFactory::CreateReal() { return nullptr; }
std::string SystemMessageText(HResult) { return ""; }
}
