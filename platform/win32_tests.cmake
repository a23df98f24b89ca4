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

# Shell tests that drive Wine from Linux: a signal to the Wine process, and the
# bytes of mk.exe against those of the Linux build.
set(MK_WIN32_SCRIPTS ${PROJECT_SOURCE_DIR}/testing/win32)
add_test(NAME Win32Shell.CtrlCAndTimeOutStopTheEngine
  COMMAND bash ${MK_WIN32_SCRIPTS}/engine_stop_test.sh
          $<TARGET_FILE:mk> $<TARGET_FILE:mk_fake_office_server> $<TARGET_FILE:mk_idle>)
set_tests_properties(Win32Shell.CtrlCAndTimeOutStopTheEngine PROPERTIES
  RESOURCE_LOCK "win32_user_state;office_engine" TIMEOUT 180)

set(MK_LINUX_MK "" CACHE FILEPATH
    "mk of a Linux build, whose output mk.exe must match (empty: no comparison)")
if(MK_LINUX_MK)
  add_test(NAME Win32Shell.FrontEndPrintsTheSameBytesAsOnLinux
    COMMAND bash ${MK_WIN32_SCRIPTS}/same_bytes_test.sh ${MK_LINUX_MK} $<TARGET_FILE:mk>)
  set_tests_properties(Win32Shell.FrontEndPrintsTheSameBytesAsOnLinux PROPERTIES
    RESOURCE_LOCK win32_user_state TIMEOUT 300)
endif()
