# Cross build for 32-bit ARM Linux (ARMv7, hard-float) with Debian's arm-linux-gnueabihf
# toolchain: a 32-bit target without a 128-bit integer type, whose long double is a
# double. The target's programs run under qemu-user, which takes the target's loader and
# libraries from the cross toolchain's folder; ctest and the test discovery run them the
# same way.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(PESECOM_CROSS_TRIPLET arm-linux-gnueabihf)

set(CMAKE_C_COMPILER ${PESECOM_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${PESECOM_CROSS_TRIPLET}-g++)

include(${CMAKE_CURRENT_LIST_DIR}/debian-cross-root.cmake)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/${PESECOM_CROSS_TRIPLET})
