# Build helpers shared by every folder: program flags, unit tests beside their code.

# Warnings are errors where the compiler is known (the presets and CI turn this on); a plain build
# with another compiler or optimisation level warns and goes on, since a new compiler's warnings
# (a false -Wrestrict of g++ 12 at -O3, say) must not stop someone building the programs.
option(BOARD_WARNINGS_AS_ERRORS "Treat compiler warnings as errors (on in the presets and CI)" OFF)
set(BOARD_WARNING_OPTIONS -Wall -Wextra)
if(BOARD_WARNINGS_AS_ERRORS)
  list(APPEND BOARD_WARNING_OPTIONS -Werror)
endif()

# Flags for everything that runs on the board: no exceptions, no RTTI, the warnings above, and
# nothing that would pull in libstdc++ at run time. Each function and datum in a section of its
# own, so the link drops what a program does not use (the board's flash is small).
set(BOARD_PROGRAM_OPTIONS
  ${BOARD_WARNING_OPTIONS} -fno-exceptions -fno-rtti -fno-threadsafe-statics -ffunction-sections -fdata-sections)

# Boards run for 15 years and more: on a 32-bit target the board code gets 64-bit time_t and file
# offsets (glibc 2.34 and newer: _TIME_BITS=64, which needs _FILE_OFFSET_BITS=64), so no clock
# reading wraps in 2038. A C library that keeps a 32-bit time_t under them (an older glibc) builds
# as before, with a warning; one whose time_t is always 64-bit (musl) takes the two as no-ops.
set(BOARD_TIME_DEFINITIONS "")
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_DEFINITIONS -D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64)
  check_cxx_source_compiles("
    #include <sys/types.h>
    #include <time.h>
    static_assert(sizeof(time_t) == 8 && sizeof(off_t) == 8, \"32-bit time\");
    int main() { return 0; }" BOARD_LIBC_HAS_TIME64)
  unset(CMAKE_REQUIRED_DEFINITIONS)
  if(BOARD_LIBC_HAS_TIME64)
    set(BOARD_TIME_DEFINITIONS _TIME_BITS=64 _FILE_OFFSET_BITS=64)
  else()
    message(WARNING "The C library keeps a 32-bit time_t: board clocks wrap on 2038-01-19")
  endif()
endif()

# A program's own functions stay out of its dynamic symbol table: a position-independent MIPS
# program would otherwise carry a symbol, its C++ name and a global GOT entry for each of them.
set(BOARD_PROGRAM_VISIBILITY -fvisibility=hidden)

# Link-time optimisation across the board code: one program's functions are inlined and dropped
# across files, which the board's flash needs (the MIPS lanpowerd is about 10 KiB smaller). The board
# presets turn it on; host builds keep it off (it slows every link and hides nothing from ASan).
option(BOARD_LTO "Optimise the board programs at link time" OFF)

# board_library(name SOURCES ... [LIBS ...]): a static library of program code.
function(board_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  set_property(TARGET ${name} PROPERTY INTERPROCEDURAL_OPTIMIZATION ${BOARD_LTO})
  target_compile_options(${name} PRIVATE ${BOARD_PROGRAM_OPTIONS} ${BOARD_PROGRAM_VISIBILITY})
  target_compile_definitions(${name} PUBLIC ${BOARD_TIME_DEFINITIONS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# board_program(name SOURCES ... [LIBS ...]): a program of the board, landing in bin/.
function(board_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_property(TARGET ${name} PROPERTY INTERPROCEDURAL_OPTIMIZATION ${BOARD_LTO})
  target_compile_options(${name} PRIVATE ${BOARD_PROGRAM_OPTIONS} ${BOARD_PROGRAM_VISIBILITY})
  target_compile_definitions(${name} PRIVATE ${BOARD_TIME_DEFINITIONS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -Wl,--as-needed -Wl,--gc-sections)
  if(BOARD_STATIC)
    target_link_options(${name} PRIVATE -static)
  endif()
endfunction()

# GoogleTest: Debian's package on the host; built from its sources with the cross compiler for MIPS.
macro(board_find_gtest)
  if(CMAKE_CROSSCOMPILING)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    if(NOT TARGET GTest::gtest_main)
      add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
  else()
    find_package(GTest REQUIRED)
  endif()
  include(GoogleTest)
endmacro()

# board_unit_test(name SOURCES ... [LIBS ...]): a unit test beside its code; runs on the host
# and, in the mips preset, under qemu-mips.
function(board_unit_test name)
  if(NOT BUILD_TESTING OR NOT BOARD_UNIT_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_definitions(${name} PRIVATE ${BOARD_TIME_DEFINITIONS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit)
endfunction()

# board_allocates_nothing(program FORBIDDEN regex): a link check that the program imports none of
# the C library's and C++ runtime's allocating calls matched by regex (nm names, e.g. malloc|_Znw).
# It fails on a program whose imports cannot be listed (a static one) rather than pass unchecked.
function(board_allocates_nothing program)
  cmake_parse_arguments(ARG "" "FORBIDDEN" "" ${ARGN})
  add_test(NAME ${program}.AllocatesNothing
           COMMAND ${PROJECT_SOURCE_DIR}/cmake/check-imports ${CMAKE_NM} $<TARGET_FILE:${program}> ${ARG_FORBIDDEN})
  set_tests_properties(${program}.AllocatesNothing PROPERTIES LABELS unit)
endfunction()
