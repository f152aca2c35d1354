# GoogleTest for a cross build's target: the installed one is the build machine's, and
# Debian ships its sources too, built here for the target. Its own sources are not held
# to this project's warnings, which only the project's targets link (pesecom_build_flags);
# SYSTEM keeps its headers out of the warnings of the tests that include them. Set
# BUILD_GMOCK OFF before including to leave GoogleMock out.
set(INSTALL_GTEST OFF)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
