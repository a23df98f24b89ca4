# Cross build for 64-bit Windows with mingw-w64 (Debian's g++-mingw-w64-x86-64).
# The posix thread model is required: the default variant has no std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MK_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MK_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything linked statically, so that mk.exe, the tests and the fake server
# need no runtime DLL beside them (libstdc++, libgcc, winpthread).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# On a Linux host, ctest runs the Windows tests under Wine.
if(CMAKE_HOST_UNIX)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../testing/win32/run_under_wine.sh)
endif()
