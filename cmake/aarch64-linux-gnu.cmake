# Cross-compiling for 64-bit ARM Linux (Debian's arm64: the Raspberry Pi 3, 4
# and 5 under a 64-bit system) with Debian's g++-aarch64-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CONVERSOR_CROSS_TRIPLE aarch64-linux-gnu)
set(CONVERSOR_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
