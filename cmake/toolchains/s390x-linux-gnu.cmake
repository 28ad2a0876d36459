# 64-bit IBM Z: big-endian, run under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(MORL_CROSS_TRIPLE s390x-linux-gnu)
set(MORL_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
