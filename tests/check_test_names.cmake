# Lists the build's tests and fails on a name that holds a printed value: GoogleTest
# prints a value without a printer of its own as its bytes, pointers and padding among
# them, which differ from build to build, and CMake's test discovery keeps GoogleTest's
# comment on a case in the name where it cannot take the value out. A name is a word, or
# a GoogleTest name: Prefix/Suite.Test/Case, Suite.Test, or Suite.Test<Type>.
#   cmake -DCTEST=... -DBUILD_DIR=... -P check_test_names.cmake
execute_process(COMMAND ${CTEST} --test-dir ${BUILD_DIR} -N
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "ctest -N failed in ${BUILD_DIR}")
endif()

set(word "[A-Za-z0-9_]+")
set(name_pattern "^${word}(/${word})?(\\.${word}(/${word})?(<[A-Za-z0-9_:<>, ]+>)?)?$")
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]*" lines "${listing}")
set(faults "")
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^Test +#[0-9]+: " "" name "${line}")
    if(NOT name MATCHES "${name_pattern}")
        string(APPEND faults "\n  ${name}")
    endif()
endforeach()
if(faults)
    message(FATAL_ERROR "Test names that hold a printed value, which may differ in another "
                        "build; give the suite a name generator (INSTANTIATE_TEST_SUITE_P's "
                        "fourth argument), and discover its tests with NO_PRETTY_VALUES:${faults}")
endif()
message(STATUS "Every test name in ${BUILD_DIR} is a word or a GoogleTest name")
