# Cross build for 64-bit Arm Linux with Debian's cross compilers
# (g++-aarch64-linux-gnu); the programs and the tests run under qemu-aarch64
# (qemu-user), with the Debian cross sysroot as the target's root:
#
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
#
# GoogleTest for the target is built from the Debian sources in
# /usr/src/googletest with this same file (.ci/run shows how) and found
# through -DGTest_DIR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(QREG_CROSS_TRIPLE aarch64-linux-gnu)
set(QREG_CROSS_SYSROOT /usr/${QREG_CROSS_TRIPLE} CACHE PATH "Root of the target's libraries")
set(CMAKE_C_COMPILER ${QREG_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QREG_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH ${QREG_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(QREG_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QREG_QEMU_AARCH64} -L ${QREG_CROSS_SYSROOT})
