/*
 * Lets a test binary run itself as a child process in a named role. Each ChildRole registers its
 * body in a name table, and Start sets MK_TEST_CHILD_ROLE and runs this same binary.
 * RunRoleOrTests, the process's main, then runs the named body instead of the tests.
 */
#include "testing/child_roles.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>

namespace mk::testing {
namespace {

constexpr const char* kRoleVariable = "MK_TEST_CHILD_ROLE";

// The table lives inside a function, so roles registered by constructors in other files find it
// built, whatever their order of initialization.
std::map<std::string, int (*)()>& Roles() {
  static std::map<std::string, int (*)()> roles;
  return roles;
}

std::string ThisProgram() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0) throw std::runtime_error("cannot find the test program");
  return std::string(path, static_cast<size_t>(n));
}

}  // namespace

ChildRole::ChildRole(const char* name, int (*body)()) : name_(name) { Roles()[name] = body; }

std::unique_ptr<Child> ChildRole::Start(ChildOptions options) const {
  options.env.emplace_back(kRoleVariable, name_);
  return Child::Start(ThisProgram(), options);
}

ChildResult ChildRole::Run(ChildOptions options) const { return Start(std::move(options))->Wait(); }

int RunRoleOrTests(int argc, char** argv) {
  if (const char* role = getenv(kRoleVariable)) {
    auto it = Roles().find(role);
    if (it == Roles().end()) {
      std::fprintf(stderr, "unknown role %s\n", role);
      return 125;
    }
    return it->second();
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace mk::testing
