# Cross-compiling for 32-bit ARM Linux with hardware floating point (Debian's
# armhf: the older Raspberry Pi boards, and any under a 32-bit system) with
# Debian's g++-arm-linux-gnueabihf.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CONVERSOR_CROSS_TRIPLE arm-linux-gnueabihf)
set(CONVERSOR_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
