# The built mk as a process: help, summary, settings file, sources that need
# no office engine. The child-process runner is POSIX only.
if(NOT WIN32)
  add_executable(mk_front_end_tests front_end_process_test.cpp)
  target_link_libraries(mk_front_end_tests PRIVATE mk_testing GTest::gtest_main)
  add_dependencies(mk_front_end_tests mk)
  gtest_discover_tests(mk_front_end_tests DISCOVERY_MODE PRE_TEST)
endif()
