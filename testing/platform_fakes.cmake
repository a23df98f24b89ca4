# Fakes of the console, the file system, the settings store and the locale.
target_sources(mk_testing PRIVATE
  fake_console.cpp
  fake_files.cpp
  fake_settings_store.cpp
)
if(NOT WIN32)
  target_sources(mk_testing PRIVATE unreadable-posix.cpp)
endif()
