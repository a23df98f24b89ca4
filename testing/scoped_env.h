// An environment variable changed for a test's scope.
#pragma once

#include <string>

namespace mk::testing {

/// Sets (or unsets, with a null value) an environment variable for the
/// object's lifetime.
class WithEnv {
 public:
  WithEnv(const std::string& name, const char* value);
  ~WithEnv();

 private:
  std::string name_;
  bool had_value_ = false;
  std::string old_value_;
};

}  // namespace mk::testing
