// The idle time of the engine service, as the settings file and the
// service's environment give it: a whole number of seconds.
#pragma once

#include <string_view>

namespace mk {

/// The longest idle time that a service takes: a day.
constexpr int kMostIdleSeconds = 24 * 60 * 60;

/// text as a whole number of seconds from 1 to kMostIdleSeconds, digits
/// alone; 0 for anything else (none, a sign, blanks, a fraction, too many).
int IdleSeconds(std::string_view text);

}  // namespace mk
