# Compares the dynamic symbols a library defines with the export list.
find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()

string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(defined "")
foreach(line IN LISTS lines)
    # "<address> <type> <name>[@@<version>]"; the version node itself is an absolute symbol.
    if(line MATCHES "^[0-9a-f]+ ([A-Za-z]) ([^@]+)(@@?.*)?$")
        if(NOT CMAKE_MATCH_1 STREQUAL "A")
            list(APPEND defined ${CMAKE_MATCH_2})
        endif()
    endif()
endforeach()

file(STRINGS ${EXPORTS} export_lines REGEX "^[0-9]+ [A-Z]+ [0-9]+$")
set(expected "")
foreach(line IN LISTS export_lines)
    string(REGEX REPLACE "^[0-9]+ ([A-Z]+) [0-9]+$" "\\1" name "${line}")
    list(APPEND expected ${name})
endforeach()

list(SORT defined)
list(SORT expected)
if(NOT defined STREQUAL expected)
    message(FATAL_ERROR "${LIBRARY} defines\n  ${defined}\nbut the export list names\n  ${expected}")
endif()
list(LENGTH defined count)
message(STATUS "${LIBRARY}: exactly the ${count} listed exports")
