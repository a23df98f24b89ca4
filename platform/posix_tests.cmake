# Tests of the portable platform parts against fakes, and thin tests of the
# POSIX files against the real system.
add_executable(mk_platform_tests
  console_test.cpp
  profile_parser_test.cpp
)
target_link_libraries(mk_platform_tests PRIVATE mk_testing GTest::gtest_main)
gtest_discover_tests(mk_platform_tests DISCOVERY_MODE PRE_TEST)

if(MK_PLATFORM STREQUAL "posix")
  add_executable(mk_posix_tests
    files_posix_test.cpp
    locale_posix_test.cpp
    settings_store_posix_test.cpp
  )
  target_link_libraries(mk_posix_tests PRIVATE mk_testing GTest::gtest_main)
  gtest_discover_tests(mk_posix_tests DISCOVERY_MODE PRE_TEST)
endif()
