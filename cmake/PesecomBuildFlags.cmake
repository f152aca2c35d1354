# pesecom_build_flags: what every target of the project is compiled and linked with, the
# warnings (errors with PESECOM_WARNINGS_AS_ERRORS), the hardening and, on Windows, the
# run time linked in. Each target links it PRIVATE, so that it reaches no code from
# elsewhere, GoogleTest built from its sources among them.
add_library(pesecom_build_flags INTERFACE)
target_compile_options(pesecom_build_flags INTERFACE
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow)
if(PESECOM_WARNINGS_AS_ERRORS)
    target_compile_options(pesecom_build_flags INTERFACE -Werror)
endif()
if(WIN32)
    # Every DLL and program carries its C and C++ run time, so it needs nothing beside it.
    target_link_options(pesecom_build_flags INTERFACE
        -static -static-libgcc -static-libstdc++ $<$<CONFIG:Release>:-s>)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/PesecomHardening.cmake)

# Once the whole project is read: a target of the project's own folders that compiles
# code and does not link pesecom_build_flags stops the configuration, since it would be
# built without the warnings and the hardening.
function(pesecom_check_build_flags directory)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(EXECUTABLE|(STATIC|SHARED|MODULE|OBJECT)_LIBRARY)$")
            get_target_property(libraries ${target} LINK_LIBRARIES)
            if(NOT pesecom_build_flags IN_LIST libraries)
                message(FATAL_ERROR "${target} (${directory}) does not link pesecom_build_flags")
            endif()
        endif()
    endforeach()
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${subdirectory} NORMALIZE own)
        if(own)
            pesecom_check_build_flags(${subdirectory})
        endif()
    endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL pesecom_check_build_flags
               ${PROJECT_SOURCE_DIR})
