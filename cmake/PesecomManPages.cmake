# Manual pages acqhost(1) and balance-sim(1), written at build time by pesecom_manual_page
# from the same account of each tool as its --help, compressed as Debian ships them and
# installed under share/man/man1. A cross build's writer cannot run here: it has none.
if(CMAKE_CROSSCOMPILING)
    message(STATUS "Manual pages left out: a cross build's page writer cannot run here")
    return()
endif()

# The pages are dated by the last release in the changelog ("Wed, 23 Dec 2026" in its
# first sign-off line), so that the same sources give the same pages.
set(changelog_file ${CMAKE_CURRENT_LIST_DIR}/changelog.Debian)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog_file})
file(STRINGS ${changelog_file} sign_offs REGEX "^ -- ")
list(GET sign_offs 0 last_sign_off)
if(NOT last_sign_off MATCHES ", ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    message(FATAL_ERROR "no date in the changelog's sign-off: ${last_sign_off}")
endif()
set(day ${CMAKE_MATCH_1})
set(year ${CMAKE_MATCH_3})
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_2} month)
math(EXPR month "${month} + 1")
if(month LESS 10)
    set(month 0${month})
endif()
if(day LESS 10)
    set(day 0${day})
endif()
set(page_date ${year}-${month}-${day})

set(man_dir ${CMAKE_BINARY_DIR}/man)
set(pages "")
foreach(tool acqhost balance-sim)
    set(page ${man_dir}/${tool}.1)
    # The folder is made here, as Make does not make an output's folder (Ninja does);
    # gzip -n: no name or time stamp inside, so that the same page gives the same file.
    add_custom_command(OUTPUT ${page}.gz
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
                       COMMAND pesecom_manual_page ${tool} ${PROJECT_VERSION} ${page_date} ${page}
                       COMMAND gzip -9nf ${page}
                       DEPENDS pesecom_manual_page VERBATIM)
    list(APPEND pages ${page}.gz)
endforeach()
add_custom_target(pesecom_man_pages ALL DEPENDS ${pages})
install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
