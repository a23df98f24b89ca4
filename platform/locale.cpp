/*
 * Wraps locale's case-blind comparison in a function. It holds locale by reference, so locale must
 * outlive it.
 */
#include "platform/locale.h"

namespace mk::platform {

std::function<bool(const std::string&, const std::string&)> EqualIgnoringCaseIn(Locale& locale) {
  return [&locale](const std::string& a, const std::string& b) {
    return locale.EqualIgnoringCase(a, b);
  };
}

}  // namespace mk::platform
