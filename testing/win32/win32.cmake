# Windows test helpers: the fake office automation server as a COM in-process
# server DLL, a process that only waits, and the helpers of the Windows tests.
set(MK_WIN32_TESTING_DIR ${CMAKE_CURRENT_LIST_DIR})

add_library(mk_fake_office_server SHARED
  ${MK_WIN32_TESTING_DIR}/fake_office_server.cpp
  ${MK_WIN32_TESTING_DIR}/fake_office_server.def
)
target_link_libraries(mk_fake_office_server PRIVATE mk_fake_automation ole32 oleaut32 uuid)
set_target_properties(mk_fake_office_server PROPERTIES PREFIX "" OUTPUT_NAME mk_fake_office)

add_executable(mk_idle ${MK_WIN32_TESTING_DIR}/idle.cpp)
add_executable(mk_win32_roles ${MK_WIN32_TESTING_DIR}/roles.cpp)
target_link_libraries(mk_win32_roles PRIVATE mk_core)

add_library(mk_win32_testing STATIC ${MK_WIN32_TESTING_DIR}/win32_test_support.cpp)
target_link_libraries(mk_win32_testing PUBLIC mk_core)
target_compile_definitions(mk_win32_testing PRIVATE
  MK_EXE_PATH="$<TARGET_FILE:mk>"
  MK_FAKE_EXE_PATH="$<TARGET_FILE:mk_fake>"
  MK_FAKE_SERVER_DLL_PATH="$<TARGET_FILE:mk_fake_office_server>"
  MK_IDLE_EXE_PATH="$<TARGET_FILE:mk_idle>"
  MK_ROLES_EXE_PATH="$<TARGET_FILE:mk_win32_roles>"
)
add_dependencies(mk_win32_testing mk mk_fake mk_fake_office_server mk_idle mk_win32_roles)
