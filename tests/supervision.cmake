# The watchdog, the console interrupt and the engine stop, end to end.

if(WIN32)
  return()
endif()

# A stand-in process that tests run under engine names.
add_executable(mk_sleeper ${CMAKE_CURRENT_LIST_DIR}/sleeper.cpp)
