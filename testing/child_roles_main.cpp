/*
 * Test binary entry: runs a child role or else the tests.
 */
#include "testing/child_roles.h"

int main(int argc, char** argv) { return mk::testing::RunRoleOrTests(argc, argv); }
