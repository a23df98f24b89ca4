#include "testing/scoped_env.h"

#include <cstdlib>

namespace mk::testing {

WithEnv::WithEnv(const std::string& name, const char* value) : name_(name) {
  if (const char* old = getenv(name.c_str())) {
    had_value_ = true;
    old_value_ = old;
  }
  if (value) {
    setenv(name.c_str(), value, 1);
  } else {
    unsetenv(name.c_str());
  }
}

WithEnv::~WithEnv() {
  if (had_value_) {
    setenv(name_.c_str(), old_value_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

}  // namespace mk::testing
