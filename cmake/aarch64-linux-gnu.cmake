# Cross build for 64-bit ARM Linux with Debian's aarch64-linux-gnu toolchain. The target's
# programs run under qemu-user, which takes the target's loader and libraries from the
# cross toolchain's folder; ctest and the test discovery run them the same way.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(PESECOM_CROSS_TRIPLET aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${PESECOM_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${PESECOM_CROSS_TRIPLET}-g++)

include(${CMAKE_CURRENT_LIST_DIR}/debian-cross-root.cmake)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${PESECOM_CROSS_TRIPLET})
