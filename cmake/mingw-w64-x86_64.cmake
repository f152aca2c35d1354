# Cross build for 64-bit Windows with Debian's mingw-w64. The -posix compilers use
# POSIX threads (winpthreads) for the standard library's threads and mutexes.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PESECOM_CROSS_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${PESECOM_CROSS_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PESECOM_CROSS_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PESECOM_CROSS_TRIPLET}-windres)

include(${CMAKE_CURRENT_LIST_DIR}/debian-cross-root.cmake)
