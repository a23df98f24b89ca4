# The UNO bridge against the real office suite. Its tests start and kill
# engines, so they never run beside other tests that use one.
if(NOT MK_PLATFORM STREQUAL "posix")
  return()
endif()

add_executable(mk_uno_bridge_tests
  ${CMAKE_CURRENT_LIST_DIR}/uno_bridge_test.cpp
  $<TARGET_OBJECTS:mk_uno_engine_seam>
)
target_link_libraries(mk_uno_bridge_tests PRIVATE mk_testing GTest::gtest_main)
gtest_discover_tests(mk_uno_bridge_tests
  DISCOVERY_MODE PRE_TEST
  PROPERTIES RESOURCE_LOCK office_engine TIMEOUT 300)
