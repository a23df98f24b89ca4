// Parts of a test that must run in a process of their own (they end it, kill
// it or change its signal mask): the test binary runs itself again in a named
// role, and the test checks how that process ends and what it wrote.
//
//   const ChildRole kFires("watchdog_fires", [] { ...; return 42; });
//   TEST(..) { ChildResult r = kFires.Run(); EXPECT_EQ(r.out, "..."); }
//
// A binary with roles links mk_child_roles_main in place of gtest_main.
#pragma once

#include <memory>

#include "testing/child_process.h"

namespace mk::testing {

class ChildRole {
 public:
  /// Registers body under name; define roles at namespace scope. In the role
  /// process body runs instead of the tests and its result is the exit code;
  /// standard output and error then carry only what body writes.
  ChildRole(const char* name, int (*body)());

  /// Starts this test binary in the role.
  std::unique_ptr<Child> Start(ChildOptions options = {}) const;
  /// Runs this test binary in the role to its end.
  ChildResult Run(ChildOptions options = {}) const;

 private:
  const char* name_;
};

/// The main function of a test binary with roles: a role when the process was
/// started in one, the tests otherwise.
int RunRoleOrTests(int argc, char** argv);

}  // namespace mk::testing
