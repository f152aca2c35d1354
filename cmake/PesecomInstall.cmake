# Installing, and the Debian package made of the same files. The libraries go to a
# folder of their own: hosts load them by path, none links them. pkg-config names that
# folder as its variable librarydir, and gives hosts the header's folder.
# PESECOM_LIBRARYDIR is set with the project, since acqhost needs it too.

# A Release install is stripped, as the package is; other configurations keep their
# debugging information unless installed with cmake --install --strip.
install(CODE "
    if(CMAKE_INSTALL_CONFIG_NAME STREQUAL \"Release\")
        set(CMAKE_INSTALL_DO_STRIP TRUE)
    endif()
")
install(TARGETS ${PESECOM_LIBRARIES} LIBRARY DESTINATION ${PESECOM_LIBRARYDIR})
install(FILES ${PROJECT_SOURCE_DIR}/host/exports.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pesecom)
install(TARGETS acqhost balance-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/read_once.c ${PROJECT_SOURCE_DIR}/examples/Makefile
              ${PROJECT_SOURCE_DIR}/examples/read_once.py
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# The README and the guides of docs/, side by side: the guides link one another by name.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}
        FILES_MATCHING PATTERN "*.md")
include(${CMAKE_CURRENT_LIST_DIR}/PesecomManPages.cmake)

# The licence as Debian's machine-readable copyright file, made from LICENSE: its
# copyright line, and its permission notice as the text of the Expat licence (Debian's
# name for this MIT licence), a blank line written as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
string(REGEX REPLACE ".*Copyright \\(c\\) ([^\n]+).*" "\\1" holders "${licence}")
string(REGEX REPLACE "^.*\n(Permission is hereby granted)" "\\1" notice "${licence}")
string(STRIP "${notice}" notice)
string(REPLACE "\n\n" "\n.\n" notice "${notice}")
string(REPLACE "\n" "\n " notice "${notice}")
file(WRITE ${CMAKE_BINARY_DIR}/package/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: ${PROJECT_NAME}\n\n"
     "Files: *\nCopyright: ${holders}\nLicense: Expat\n ${notice}\n")
install(FILES ${CMAKE_BINARY_DIR}/package/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The release history, compressed as Debian ships it (-n: no name or time stamp inside,
# so that the same text gives the same file).
set(changelog ${CMAKE_BINARY_DIR}/package/changelog.Debian)
add_custom_command(OUTPUT ${changelog}.gz
                   COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/changelog.Debian
                           ${changelog}
                   COMMAND gzip -9nf ${changelog}
                   DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog.Debian VERBATIM)
add_custom_target(pesecom_changelog ALL DEPENDS ${changelog}.gz)
install(FILES ${changelog}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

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
    set(PESECOM_BUILDS_TEXT \"${PESECOM_BUILDS_TEXT}\")
    set(pc_file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/pesecom.pc\")
    message(STATUS \"Installing: \${pc_file}\")
    configure_file(\"${CMAKE_CURRENT_LIST_DIR}/pesecom.pc.in\" \"\${pc_file}\" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${pc_file}\")
")

# In the package, the README and the guides are compressed as Debian's dh_compress
# compresses documentation, to follow Debian policy ("compressed with gzip -9n unless
# it is small"): each file of the documentation folder of more than 4 KiB but the
# copyright file, and nothing under examples/. An install of cmake --install keeps them
# as they are, to be read in an editor or a browser and to keep the guides' links to one
# another; CPack sets PESECOM_PACKAGING for its own install (CPACK_CUSTOM_INSTALL_VARIABLES).
install(CODE "
    if(PESECOM_PACKAGING)
        file(GLOB documents LIST_DIRECTORIES false
             \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}/*\")
        foreach(document IN LISTS documents)
            file(SIZE \"\${document}\" size)
            get_filename_component(name \"\${document}\" NAME)
            if(size GREATER 4096 AND NOT name STREQUAL copyright AND NOT name MATCHES [[\\.gz$]])
                message(STATUS \"Compressing: \${document}\")
                execute_process(COMMAND gzip -9nf \"\${document}\" COMMAND_ERROR_IS_FATAL ANY)
            endif()
        endforeach()
    endif()
")

set(CPACK_GENERATOR DEB)
set(CPACK_CUSTOM_INSTALL_VARIABLES PESECOM_PACKAGING=TRUE)
set(CPACK_PACKAGE_NAME pesecom)
set(CPACK_PACKAGE_VENDOR pesecom)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "laboratory balance drivers, an acquisition host and a simulated balance")
# The extended description as dpkg shows it: lines of at most 80 columns, each of which
# CPack puts after a space.
set(CPACK_PACKAGE_DESCRIPTION
    "The drivers ${PESECOM_BUILDS_TEXT}
read the mass shown by a laboratory balance on a serial port, whose device
the variables ${PESECOM_VARIABLES_TEXT} name; a data-acquisition host loads
them by path. acqhost reads the balance through them, logs it to a CSV file,
a plot and an MQTT broker, and lists the serial ports; balance-sim plays a
balance on a pseudo-terminal.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The pesecom developers <dev@pesecom.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Installed into /usr through DESTDIR, so that the pkg-config file names /usr and not the
# staging tree.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# The dependencies, from dpkg-shlibdeps on the built binaries when cpack starts. CPack's
# own search (CPACK_DEBIAN_PACKAGE_SHLIBDEPS) would also add postinst and postrm scripts
# that run ldconfig for any library under /usr/lib, though these are loaded by path
# from a folder of their own that ldconfig does not read.
find_program(PESECOM_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(PESECOM_DPKG_SHLIBDEPS)
    set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/package/depends.cmake)
    list(TRANSFORM PESECOM_LIBRARIES PREPEND "$<TARGET_FILE:" OUTPUT_VARIABLE library_files)
    list(TRANSFORM library_files APPEND ">")
    file(GENERATE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} CONTENT "\
set(PESECOM_DPKG_SHLIBDEPS \"${PESECOM_DPKG_SHLIBDEPS}\")
set(PESECOM_PACKAGED_BINARIES \"$<TARGET_FILE:acqhost>;$<TARGET_FILE:balance-sim>;\
${library_files}\")
include(\"${CMAKE_CURRENT_LIST_DIR}/PesecomPackageDepends.cmake\")
")
endif()
include(CPack)
