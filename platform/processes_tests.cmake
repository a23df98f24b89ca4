# The POSIX process table and console events against the real system: copies
# of the sleeper run under engine names, and roles of the test binary end
# themselves. The names are ours alone ("mkL.bin", "mkL.exe"), so these tests
# never touch an office engine.
if(MK_PLATFORM STREQUAL "posix")
  add_executable(mk_process_posix_tests
    process_control_posix_test.cpp
    processes_posix_test.cpp
  )
  target_link_libraries(mk_process_posix_tests PRIVATE mk_child_roles_main)
  target_compile_definitions(mk_process_posix_tests PRIVATE
    MK_SLEEPER_PATH="$<TARGET_FILE:mk_sleeper>")
  add_dependencies(mk_process_posix_tests mk_sleeper)
  # One test that kills "mkL.bin" by name would kill the stand-ins of another.
  gtest_discover_tests(mk_process_posix_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES RESOURCE_LOCK stand_in_engines)
endif()
