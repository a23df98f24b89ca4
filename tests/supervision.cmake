# The watchdog, the console interrupt and the engine stop, end to end.

if(WIN32)
  return()
endif()

# A stand-in process that tests run under engine names.
add_executable(mk_sleeper ${CMAKE_CURRENT_LIST_DIR}/sleeper.cpp)

# mk cut short by its watchdog, an interrupt or a kill, with the real office
# and a person's office beside it. These tests time mk's ends: they never run
# beside another test that converts.
add_executable(mk_supervision_office_tests ${CMAKE_CURRENT_LIST_DIR}/supervision_office_test.cpp)
target_link_libraries(mk_supervision_office_tests PRIVATE mk_testing GTest::gtest_main)
target_compile_definitions(mk_supervision_office_tests PRIVATE
  MK_SAMPLES_DIR="${PROJECT_SOURCE_DIR}/samples"
  MK_OFFICE_PROGRAM_DIR="${MK_OFFICE_PROGRAM_DIR}")
add_dependencies(mk_supervision_office_tests mk)
gtest_discover_tests(mk_supervision_office_tests DISCOVERY_MODE PRE_TEST
  PROPERTIES RESOURCE_LOCK office_engine TIMEOUT 600)
