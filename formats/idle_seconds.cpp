/*
 * Parses the text with std::from_chars and keeps the value only if every character was consumed
 * and the value lies from 1 to kMostIdleSeconds. Anything else gives 0.
 */
#include "formats/idle_seconds.h"

#include <charconv>

namespace mk {

int IdleSeconds(std::string_view text) {
  int seconds = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, seconds);
  return error == std::errc() && at == end && seconds > 0 && seconds <= kMostIdleSeconds ? seconds
                                                                                          : 0;
}

}  // namespace mk
