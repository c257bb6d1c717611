# The part that the Linux cross toolchain files share: Debian's cross
# compiler for CONVERSOR_CROSS_TRIPLE, its C library under /usr/TRIPLE, and
# qemu-user to run what it builds. The file that includes this one sets the
# triple, the processor and the qemu program.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${CONVERSOR_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${CONVERSOR_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${CONVERSOR_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run the program under qemu-user, with the cross C library as the
# root its loader and libc.so.6 are found in. A missing qemu leaves its bare
# name, and the tests that need it report it missing.
find_program(CONVERSOR_QEMU NAMES ${CONVERSOR_CROSS_QEMU})
if(NOT CONVERSOR_QEMU)
  set(CONVERSOR_QEMU ${CONVERSOR_CROSS_QEMU})
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${CONVERSOR_QEMU} -L /usr/${CONVERSOR_CROSS_TRIPLE})
