# Shared part of the cross toolchains: Debian's cross compiler for
# MORL_CROSS_TRIPLE, its target libraries under /usr/<triple>, and qemu-user
# to run the built programs (tests included) on this machine. Extra roots
# (such as a GoogleTest built for the target) come in through
# -DCMAKE_FIND_ROOT_PATH=...
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${MORL_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${MORL_CROSS_TRIPLE}-g++)

list(APPEND CMAKE_FIND_ROOT_PATH /usr/${MORL_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${MORL_CROSS_QEMU} -L /usr/${MORL_CROSS_TRIPLE})
