# Cross toolchain for the board with the board's small C library: Debian's mips-linux-gnu-g++
# compiling against musl (built by tools/setup into build/musl-sysroot, or BOARD_MUSL_SYSROOT) and
# linking musl's C library and libgcc only. There is no C++ runtime for musl here, so a program
# that uses one (operator new, exceptions, iostreams) fails to link, and there are no unit tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips)
set(CMAKE_C_COMPILER mips-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mips-linux-gnu-g++)

if(NOT BOARD_MUSL_SYSROOT)
  get_filename_component(BOARD_MUSL_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../build/musl-sysroot ABSOLUTE)
endif()
set(BOARD_MUSL_SYSROOT ${BOARD_MUSL_SYSROOT} CACHE PATH "musl for MIPS32 big-endian (tools/musl-sysroot)")
# The compiler checks build projects of their own, which read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BOARD_MUSL_SYSROOT)
foreach(made cxx-include-dirs c-include-dirs lib/libc.so lib/libc.a lib/crt1.o)
  if(NOT EXISTS ${BOARD_MUSL_SYSROOT}/${made})
    message(FATAL_ERROR "no musl sysroot in ${BOARD_MUSL_SYSROOT} (${made} is missing): run tools/setup")
  endif()
endforeach()
# What the build offers: programs for musl, and no unit tests (GoogleTest needs a C++ runtime).
set(BOARD_LIBC musl CACHE STRING "The board build's C library: glibc or musl")
set(BOARD_UNIT_TESTS OFF CACHE BOOL "Build the unit tests (GoogleTest; needs the C++ runtime)")

# Only musl's headers, and for C++ the cross g++'s own C++ headers with the two that assume glibc
# replaced (the sysroot's cxx-overlay), in the order the sysroot lists them.
file(STRINGS ${BOARD_MUSL_SYSROOT}/c-include-dirs C_DIRS)
file(STRINGS ${BOARD_MUSL_SYSROOT}/cxx-include-dirs CXX_DIRS)
foreach(lang C CXX)
  set(flags "-mmusl -nostdinc")
  foreach(dir ${${lang}_DIRS})
    string(APPEND flags " -isystem ${dir}")
  endforeach()
  set(CMAKE_${lang}_FLAGS_INIT ${flags})
  set(CMAKE_${lang}_STANDARD_LIBRARIES_INIT "-Wl,--start-group -lc -lgcc -Wl,--end-group")
endforeach()

# musl's start files and libraries, its dynamic linker /lib/ld-musl-mips.so.1, no default libraries.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-mmusl -B${BOARD_MUSL_SYSROOT}/lib/ -L${BOARD_MUSL_SYSROOT}/lib -nodefaultlibs")
endforeach()

set(CMAKE_FIND_ROOT_PATH ${BOARD_MUSL_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-mips;-L;${BOARD_MUSL_SYSROOT})
