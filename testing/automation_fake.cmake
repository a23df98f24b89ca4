# The fake automation server, and mk_fake: the tool serving that fake in place
# of the office suite, for process tests. The shipped mk serves the real office.
add_library(mk_fake_automation STATIC fake_automation.cpp)
target_link_libraries(mk_fake_automation PUBLIC mk_core)
target_link_libraries(mk_testing PUBLIC mk_fake_automation)

add_executable(mk_fake ${PROJECT_SOURCE_DIR}/app/main.cpp fake_automation_install.cpp)
target_link_libraries(mk_fake PRIVATE mk_fake_automation mk_core mk_engine_program)
if(WIN32)
  target_link_options(mk_fake PRIVATE -static)
endif()
