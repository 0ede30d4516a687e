# Cross-builds the Linux ARM64 programs on an x86-64 Debian with its cross
# compiler (g++-aarch64-linux-gnu). Every program is linked statically, so
# that it runs on any ARM64 Linux, and under qemu-aarch64 (qemu-user) here
# without an ARM64 C library on the machine; the tests run that way.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Headers and libraries come from the cross compiler's own tree only;
# /usr/include would hide its C headers.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(KOVEL_QEMU_AARCH64 qemu-aarch64)
if(KOVEL_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${KOVEL_QEMU_AARCH64}")
endif()

# GCC fuses a multiply and an add into one instruction on ARM64 where
# x86-64 rounds each: the figures kovel derives (a ratio's chance, an
# interval's ends) would differ in their last digits from the same
# reports read on an x86-64 machine. Each operation rounded on its own,
# the two agree.
set(CMAKE_C_FLAGS_INIT "-ffp-contract=off")
set(CMAKE_CXX_FLAGS_INIT "-ffp-contract=off")
