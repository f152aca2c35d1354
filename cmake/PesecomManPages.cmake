# Manual pages acqhost(1) and balance-sim(1), made by help2man from each tool's --help at
# build time, compressed as Debian ships them, installed under share/man/man1. Without
# help2man, or in a cross build whose tools cannot run here, there are none.
find_program(PESECOM_HELP2MAN help2man)
if(NOT PESECOM_HELP2MAN)
    message(STATUS "Manual pages left out: help2man is missing (scripts/install-deps installs it)")
    return()
endif()
if(CMAKE_CROSSCOMPILING)
    message(STATUS "Manual pages left out: a cross build's tools cannot run here for their --help")
    return()
endif()

set(man_dir ${CMAKE_BINARY_DIR}/man)
set(acqhost_summary
    "the acquisition host: read, log and plot a laboratory balance through a pesecom library")
set(balance-sim_summary "a laboratory balance played on a pseudo-terminal")
set(pages "")
foreach(tool acqhost balance-sim)
    set(page ${man_dir}/${tool}.1)
    # gzip -n: no name or time stamp inside, so that the same page gives the same file.
    add_custom_command(OUTPUT ${page}.gz
                       COMMAND ${PESECOM_HELP2MAN} --no-info --section=1
                               --version-string=${PROJECT_VERSION} --name=${${tool}_summary}
                               --output=${page} $<TARGET_FILE:${tool}>
                       COMMAND gzip -9nf ${page}
                       DEPENDS ${tool} VERBATIM)
    list(APPEND pages ${page}.gz)
endforeach()
add_custom_target(pesecom_man_pages ALL DEPENDS ${pages})
install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
