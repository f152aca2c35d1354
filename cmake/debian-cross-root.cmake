# Shared by the cross toolchain files: Debian installs a cross toolchain's libraries,
# headers and packages under /usr/TRIPLET. Programs come from the build machine, all the
# rest only from there. The including file sets PESECOM_CROSS_TRIPLET.
set(CMAKE_FIND_ROOT_PATH /usr/${PESECOM_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
