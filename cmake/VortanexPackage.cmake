# cmake/VortanexPackage.cmake - what `cmake --install` puts beside the binary and the
# adapters (the manual page, the docs, an example INI), and the Debian package of it all:
# `cpack -G DEB` in a build tree gives vortanex_<version>_<arch>.deb.
#
# The package's dependencies are one global list: a part of the tree that needs another
# Debian package at run time adds it where it is built, e.g.
#   set_property(GLOBAL APPEND PROPERTY VORTANEX_DEB_DEPENDS libarchive13)
# and the same for VORTANEX_DEB_RECOMMENDS. The libraries the binaries link are found by
# dpkg-shlibdeps on top of that.
include(GNUInstallDirs)

set_property(GLOBAL APPEND PROPERTY VORTANEX_DEB_DEPENDS unzip unar arj lhasa libarchive13)
set_property(GLOBAL APPEND PROPERTY VORTANEX_DEB_RECOMMENDS clamav clamav-daemon 7zip)

# The manual page, compressed as Debian installs manual pages.
set(vortanex_man_page ${CMAKE_BINARY_DIR}/docs/vortanex.1.gz)
add_custom_command(
  OUTPUT ${vortanex_man_page}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/docs
  COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/docs/vortanex.1 > ${vortanex_man_page}
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/vortanex.1
  COMMENT "Compressing the manual page"
  VERBATIM)
add_custom_target(vortanex_man ALL DEPENDS ${vortanex_man_page})

install(FILES ${vortanex_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/recipes DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES examples/board/PB/PEX/VORTANEX.INI DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# ---- the Debian package
get_property(vortanex_depends GLOBAL PROPERTY VORTANEX_DEB_DEPENDS)
get_property(vortanex_recommends GLOBAL PROPERTY VORTANEX_DEB_RECOMMENDS)
list(REMOVE_DUPLICATES vortanex_depends)
list(REMOVE_DUPLICATES vortanex_recommends)
list(JOIN vortanex_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
list(JOIN vortanex_recommends ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vortanex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "VORTANEX maintainers <vortanex@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "upload processor for bulletin boards: duplicates, virus scan, descriptions")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "vortanex checks a caller's uploads against the duplicates the board's log\n"
    "announces, has ClamAV scan them and test their archives, converts archives,\n"
    "imports FILE_ID.DIZ or DESC.SDI and appends entries to the files list. It\n"
    "runs after an upload on Synchronet, Mystic, WWIV or ENiGMA boards.")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
