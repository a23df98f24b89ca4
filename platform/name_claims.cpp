// The names of the hidden files beside a name: its claim file, and the
// files on their way to the name. The same rules on every platform.
#include "platform/name_claims.h"

#include <cstdint>
#include <string_view>

namespace mk::platform {
namespace {

constexpr std::string_view kClaimSuffix = ".mk-claim";

/// FNV-1a: a hash that every process computes alike.
uint64_t NameHash(const std::string& name) {
  uint64_t hash = 14695981039346656037ull;
  for (char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string Hex(uint64_t value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) hex[i] = kDigits[value & 0xF];
  return hex;
}

}  // namespace

std::string HiddenFileName(const std::string& name, const std::string& suffix, size_t max_bytes) {
  const size_t room = max_bytes > suffix.size() + 1 ? max_bytes - suffix.size() - 1 : 0;
  size_t keep = name.size();
  if (keep > room) {
    keep = room;
    // A cut inside a UTF-8 sequence would leave a name no terminal can show.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  }
  return "." + name.substr(0, keep) + suffix;
}

std::string ClaimFileName(const std::string& name, size_t max_bytes) {
  const std::string plain = "." + name + std::string(kClaimSuffix);
  if (plain.size() <= max_bytes) return plain;
  return HiddenFileName(name, "~" + Hex(NameHash(name)) + std::string(kClaimSuffix), max_bytes);
}

bool IsClaimFileName(const std::string& name) {
  return name.size() > kClaimSuffix.size() + 1 && name[0] == '.' &&
         name.compare(name.size() - kClaimSuffix.size(), kClaimSuffix.size(), kClaimSuffix) == 0;
}

}  // namespace mk::platform
