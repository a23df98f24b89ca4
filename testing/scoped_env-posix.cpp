#include "testing/scoped_env.h"

#include <cstdlib>

namespace mk::testing {

namespace {

constexpr char kConfigHome[] = "XDG_CONFIG_HOME";

// Sets name to value (unsets it with a null value); true, with the old value,
// when it had one.
bool Replace(const std::string& name, const char* value, std::string* old_value) {
  const char* old = getenv(name.c_str());
  if (old) *old_value = old;
  const bool had = old != nullptr;
  if (value) {
    setenv(name.c_str(), value, 1);
  } else {
    unsetenv(name.c_str());
  }
  return had;
}

}  // namespace

WithEnv::WithEnv(const std::string& name, const char* value) : name_(name) {
  had_value_ = Replace(name_, value, &old_value_);
}

WithEnv::~WithEnv() {
  std::string ignored;
  Replace(name_, had_value_ ? old_value_.c_str() : nullptr, &ignored);
}

WithConfigHome::WithConfigHome(const std::string& folder) {
  had_value_ = Replace(kConfigHome, folder.c_str(), &old_value_);
}

WithConfigHome::~WithConfigHome() {
  std::string ignored;
  Replace(kConfigHome, had_value_ ? old_value_.c_str() : nullptr, &ignored);
}

}  // namespace mk::testing
