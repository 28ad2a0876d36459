# 32-bit x86 (addresses and long are 4 bytes), run under qemu-i386.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(MORL_CROSS_TRIPLE i686-linux-gnu)
set(MORL_CROSS_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
