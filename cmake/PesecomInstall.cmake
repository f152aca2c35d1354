# Installing, and the Debian package made of the same files. The libraries go to a
# folder of their own: hosts load them by path, none links them. pkg-config names that
# folder as its variable librarydir, and gives hosts the header's folder.
# PESECOM_LIBRARYDIR is set with the project, since acqhost needs it too.
install(TARGETS pesecom1 pesecom2 LIBRARY DESTINATION ${PESECOM_LIBRARYDIR})
install(FILES ${PROJECT_SOURCE_DIR}/host/exports.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pesecom)
install(TARGETS acqhost balance-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/read_once.c ${PROJECT_SOURCE_DIR}/examples/Makefile
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The prefix in the pkg-config file is the one installed into, known only when
# installing: cmake --install --prefix and CPack choose it after configuring. Written
# straight into the tree, so that two installs at once never share a file.
set(PESECOM_PC_LIBS "")
if(CMAKE_DL_LIBS)
    set(PESECOM_PC_LIBS "-l${CMAKE_DL_LIBS}")
endif()
install(CODE "
    set(PESECOM_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
    set(PESECOM_LIBRARYDIR \"${PESECOM_LIBRARYDIR}\")
    set(PROJECT_VERSION \"${PROJECT_VERSION}\")
    set(PESECOM_PC_LIBS \"${PESECOM_PC_LIBS}\")
    set(pc_file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/pesecom.pc\")
    message(STATUS \"Installing: \${pc_file}\")
    configure_file(\"${CMAKE_CURRENT_LIST_DIR}/pesecom.pc.in\" \"\${pc_file}\" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${pc_file}\")
")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pesecom)
set(CPACK_PACKAGE_VENDOR pesecom)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "laboratory balance drivers, an acquisition host and a simulated balance")
set(CPACK_PACKAGE_DESCRIPTION
    "pesecom1.so and pesecom2.so read the mass shown by a laboratory balance on a serial port \
(COM1 and COM2, mapped to devices by PESECOM_COM1 and PESECOM_COM2). acqhost reads, logs \
and plots through them; balance-sim plays a balance on a pseudo-terminal.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "pesecom maintainers <maintainers@pesecom.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Installed into /usr through DESTDIR, so that the pkg-config file names /usr and not the
# staging tree.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
find_program(PESECOM_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(PESECOM_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
