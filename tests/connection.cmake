# mk_fake as a process: conversions through the fake automation server, as
# the console shows them. The child-process runner is POSIX only.
if(NOT WIN32)
  add_executable(mk_connection_process_tests connection_process_test.cpp)
  target_link_libraries(mk_connection_process_tests PRIVATE mk_testing GTest::gtest_main)
  target_compile_definitions(mk_connection_process_tests PRIVATE
    MK_FAKE_EXE_PATH="$<TARGET_FILE:mk_fake>")
  add_dependencies(mk_connection_process_tests mk_fake)
  gtest_discover_tests(mk_connection_process_tests DISCOVERY_MODE PRE_TEST)
endif()
