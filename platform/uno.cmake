# The automation layer over the office suite's UNO API (POSIX).
target_sources(mk_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/automation-uno.cpp)
