# Installation and the Debian package. The version comes from project() in
# the top-level CMakeLists.txt and reaches the banner, the man page and the
# package from there.
include(GNUInstallDirs)

configure_file(${PROJECT_SOURCE_DIR}/doc/unveq.1.in ${PROJECT_BINARY_DIR}/unveq.1 @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/doc/veqpack.1.in ${PROJECT_BINARY_DIR}/veqpack.1 @ONLY)

install(TARGETS unveq veqpack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/unveq.1 ${PROJECT_BINARY_DIR}/veqpack.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
foreach(program unveq veqpack)
    install(FILES ${PROJECT_SOURCE_DIR}/completion/${program}.bash
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
            RENAME ${program})
endforeach()

set(CPACK_PACKAGE_NAME unveq)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list, extract and pack the files of VEQ resource archives")
set(CPACK_PACKAGE_CONTACT "unveq developers <unveq@localhost>")
set(CPACK_PACKAGE_INSTALL_DIRECTORY /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# dpkg-shlibdeps reads the binary's libraries, so the dependency on the zlib
# runtime (zlib1g) and the C/C++ runtimes comes out right for the build machine.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
