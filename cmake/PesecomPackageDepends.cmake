# Read by cpack: sets the Debian package's Depends to what dpkg-shlibdeps finds that
# PESECOM_PACKAGED_BINARIES link. dpkg-shlibdeps wants a debian/control in the folder it
# runs in, and none of it is used.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()
set(work "${CPACK_PACKAGE_DIRECTORY}/_pesecom_shlibdeps")
file(MAKE_DIRECTORY "${work}/debian")
file(TOUCH "${work}/debian/control")
execute_process(COMMAND "${PESECOM_DPKG_SHLIBDEPS}" -O ${PESECOM_PACKAGED_BINARIES}
                WORKING_DIRECTORY "${work}" RESULT_VARIABLE status OUTPUT_VARIABLE output
                ERROR_VARIABLE errors)
file(REMOVE_RECURSE "${work}")
if(NOT status EQUAL 0 OR NOT output MATCHES "shlibs:Depends=([^\n]*)")
    message(FATAL_ERROR "dpkg-shlibdeps found no dependencies: ${errors}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
