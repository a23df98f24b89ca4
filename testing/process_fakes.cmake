# The fake process table, and test roles run in a process of their own.
target_sources(mk_testing PRIVATE ${CMAKE_CURRENT_LIST_DIR}/fake_processes.cpp)

if(NOT WIN32)
  target_sources(mk_testing PRIVATE ${CMAKE_CURRENT_LIST_DIR}/child_roles.cpp)
  add_library(mk_child_roles_main STATIC ${CMAKE_CURRENT_LIST_DIR}/child_roles_main.cpp)
  target_link_libraries(mk_child_roles_main PUBLIC mk_testing)
endif()
