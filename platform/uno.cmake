# The automation layer over the office suite's UNO API (POSIX).
#
# The SDK ships no headers for the office types: cppumaker generates them
# into the build tree. Only the bridge's own files see UNO headers and the
# UNO defines; the core's headers stay free of them.

set(MK_OFFICE_PROGRAM_DIR "/usr/lib/libreoffice/program" CACHE PATH
    "Program folder of the office suite that the bridge starts")
set(MK_OFFICE_SDK_DIR "/usr/lib/libreoffice/sdk" CACHE PATH
    "The office suite's SDK (cppumaker and the UNO link libraries)")

set(MK_UNO_TYPES_DIR "${CMAKE_BINARY_DIR}/uno_types")
set(MK_UNO_TYPES_STAMP "${MK_UNO_TYPES_DIR}/com/sun/star/uno/XInterface.hpp")
add_custom_command(
  OUTPUT "${MK_UNO_TYPES_STAMP}"
  COMMAND "${MK_OFFICE_SDK_DIR}/bin/cppumaker" -Gc "-O${MK_UNO_TYPES_DIR}"
          "${MK_OFFICE_PROGRAM_DIR}/types.rdb"
          "${MK_OFFICE_PROGRAM_DIR}/types/offapi.rdb"
  COMMAND "${CMAKE_COMMAND}" -E touch "${MK_UNO_TYPES_STAMP}"
  DEPENDS "${MK_OFFICE_PROGRAM_DIR}/types.rdb" "${MK_OFFICE_PROGRAM_DIR}/types/offapi.rdb"
  COMMENT "Generating the UNO type headers"
  VERBATIM)
add_custom_target(mk_uno_types DEPENDS "${MK_UNO_TYPES_STAMP}")

# Settings every file that includes UNO headers needs.
add_library(mk_uno_settings INTERFACE)
target_include_directories(mk_uno_settings SYSTEM INTERFACE
  /usr/include/libreoffice "${MK_UNO_TYPES_DIR}")
target_compile_definitions(mk_uno_settings INTERFACE LINUX UNX CPPU_ENV=gcc3
  "MK_OFFICE_PROGRAM_DIR=\"${MK_OFFICE_PROGRAM_DIR}\"")
target_link_libraries(mk_uno_settings INTERFACE
  "${MK_OFFICE_SDK_DIR}/lib/libuno_cppuhelpergcc3.so"
  "${MK_OFFICE_SDK_DIR}/lib/libuno_cppu.so"
  "${MK_OFFICE_SDK_DIR}/lib/libuno_sal.so")
target_link_options(mk_uno_settings INTERFACE
  "LINKER:-rpath,${MK_OFFICE_PROGRAM_DIR}"
  "LINKER:-rpath-link,${MK_OFFICE_PROGRAM_DIR}")
add_dependencies(mk_uno_settings mk_uno_types)

set(MK_UNO_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/automation-uno.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uno_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uno_objects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uno_profile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uno_values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uno_engine_program.cpp
)
target_sources(mk_core PRIVATE ${MK_UNO_SOURCES})
target_link_libraries(mk_core PUBLIC mk_uno_settings)

# Test builds only: the engine program may be replaced through the
# environment (see uno_engine_program_seam.cpp). Linking this object before
# mk_core takes the place of uno_engine_program.cpp; the shipped mk never
# contains it.
add_library(mk_uno_engine_seam OBJECT ${CMAKE_CURRENT_LIST_DIR}/uno_engine_program_seam.cpp)
target_include_directories(mk_uno_engine_seam PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(mk_uno_engine_seam PRIVATE mk_uno_settings)
