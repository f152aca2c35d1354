# GoogleTest for a cross build's target: the installed one is the build machine's, and
# Debian ships its sources too, built here for the target. Its own sources are not held
# to this project's warnings; SYSTEM keeps its headers out of the warnings of the tests
# that include them. Set BUILD_GMOCK OFF before including to leave GoogleMock out.
set(INSTALL_GTEST OFF)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
foreach(library gtest gtest_main gmock gmock_main)
    if(TARGET ${library})
        target_compile_options(${library} PRIVATE -Wno-conversion -Wno-sign-conversion
                                                  -Wno-shadow)
    endif()
endforeach()
