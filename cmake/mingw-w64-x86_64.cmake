# Cross-builds the Windows x86-64 programs on Linux with Debian's MinGW-w64
# (g++-mingw-w64-x86-64-posix). The tests run under Wine's wine64 when it is
# installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Headers and libraries come from MinGW's own tree only; /usr/include would
# hide its C headers.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained programs: the C and C++ runtimes and the threads library
# linked in, so that an .exe needs no DLL beyond Windows' own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(KOVEL_WINE wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(KOVEL_WINE wine64)
if(KOVEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${KOVEL_WINE}")
endif()
