# The Win32 layer against the real system, run under Wine on Linux (ctest runs
# each test through the toolchain's emulator). Tests that change the user's
# registry (application-data folder, the fake server's registration) or that
# start and end engine-named processes take the matching lock.
add_executable(mk_win32_platform_tests platform_win32_test.cpp)
target_link_libraries(mk_win32_platform_tests PRIVATE mk_win32_testing GTest::gtest_main)
gtest_discover_tests(mk_win32_platform_tests
  DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES RESOURCE_LOCK "win32_user_state;office_engine" TIMEOUT 120)

add_executable(mk_win32_automation_tests automation_com_win32_test.cpp)
target_link_libraries(mk_win32_automation_tests PRIVATE mk_core GTest::gtest_main)
gtest_discover_tests(mk_win32_automation_tests
  DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

add_executable(mk_win32_com_fake_tests com_fake_win32_test.cpp)
target_link_libraries(mk_win32_com_fake_tests PRIVATE mk_win32_testing GTest::gtest_main)
gtest_discover_tests(mk_win32_com_fake_tests
  DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES RESOURCE_LOCK win32_user_state TIMEOUT 300)
