# The built mk end to end with the real office suite. The tests start and
# kill engines, so they never run beside other tests that use one.
if(WIN32)
  return()
endif()

# mk with the test seam that may start another program in place of the
# office; the shipped mk has none.
add_executable(mk_engine_seam ${PROJECT_SOURCE_DIR}/app/main.cpp)
target_link_libraries(mk_engine_seam PRIVATE mk_core mk_engine_program_for_tests)

add_executable(mk_office_tests office_conversion_test.cpp office_failures_test.cpp
  office_sources_test.cpp)
target_link_libraries(mk_office_tests PRIVATE mk_testing GTest::gtest_main)
target_compile_definitions(mk_office_tests PRIVATE
  MK_SAMPLES_DIR="${PROJECT_SOURCE_DIR}/samples"
  MK_ENGINE_SEAM_EXE_PATH="$<TARGET_FILE:mk_engine_seam>")
add_dependencies(mk_office_tests mk mk_engine_seam)
gtest_discover_tests(mk_office_tests
  DISCOVERY_MODE PRE_TEST
  PROPERTIES RESOURCE_LOCK office_engine TIMEOUT 600)
