# Install rules and the Debian package. `cmake --install <build> --prefix P` (`make install`) lays
# the program out under P as Debian's conventions (GNUInstallDirs) do:
#   bin/quor                                      the program
#   <libdir>/quor/libquor.so, libquor-*.so        its library and the modules loaded on first use
#   <libdir>/quor/PlugIns, PreferencePanes        the script plug-ins and the preference panes
#   libexec/quor/quor-identd, quor-crash-reporter the helper programs
#   share/quor                                    the resources (the build tree's Resources/)
#   share/applications, icons, metainfo, man, polkit-1
# Every binary finds the others through a RUNPATH relative to $ORIGIN, and the program finds its
# files relative to its own place (Paths.cpp, with the QUOR_INSTALL_* folders set in the top
# CMakeLists.txt), so the prefix may be anything and nothing installed names the build folder.
# The packaging files (man page, metainfo, icon sizes, the package's scripts) are in dist/.

set(QUOR_DIST ${PROJECT_SOURCE_DIR}/dist)

file(RELATIVE_PATH QUOR_BIN_TO_LIB /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${QUOR_INSTALL_LIBDIR})
set_target_properties(quor_exe PROPERTIES INSTALL_RPATH "$ORIGIN/${QUOR_BIN_TO_LIB}")

install(TARGETS quor_exe RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS quor LIBRARY DESTINATION ${QUOR_INSTALL_LIBDIR} NAMELINK_SKIP)
install(TARGETS quor_identd quor_crash_reporter RUNTIME DESTINATION ${QUOR_INSTALL_LIBEXECDIR})

# The resources; the desktop entry goes where desktops look for it instead.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/ DESTINATION ${QUOR_INSTALL_DATADIR}
  PATTERN quor.desktop EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/resources/quor.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/quor.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)
foreach(size 16 22 24 32 48 64)
  install(FILES ${QUOR_DIST}/icons/${size}x${size}/quor.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

configure_file(${QUOR_DIST}/com.korvane.Quor.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/dist/com.korvane.Quor.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/dist/com.korvane.Quor.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The manual page, compressed as Debian ships them (-n: no name or time in the header).
configure_file(${QUOR_DIST}/quor.1 ${CMAKE_BINARY_DIR}/dist/quor.1 @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/dist/quor.1.gz
  COMMAND gzip -9 -n -c ${CMAKE_BINARY_DIR}/dist/quor.1 > ${CMAKE_BINARY_DIR}/dist/quor.1.gz
  DEPENDS ${CMAKE_BINARY_DIR}/dist/quor.1 VERBATIM)
add_custom_target(quor_manpage ALL DEPENDS ${CMAKE_BINARY_DIR}/dist/quor.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/dist/quor.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The polkit action names the daemon by its absolute path, known only once the prefix is: it is
# written at install time, for the prefix installed to, and installed as the other files are (so
# install_manifest.txt lists it).
install(CODE "
  set(QUOR_IDENTD_PATH \"\${CMAKE_INSTALL_PREFIX}/${QUOR_INSTALL_LIBEXECDIR}/quor-identd\")
  configure_file(\"${PROJECT_SOURCE_DIR}/aux/quor-identd/com.Korvane.Quor.identd.policy.in\"
    \"${CMAKE_BINARY_DIR}/dist/polkit/com.Korvane.Quor.identd.policy\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/polkit-1/actions\" TYPE FILE
    FILES \"${CMAKE_BINARY_DIR}/dist/polkit/com.Korvane.Quor.identd.policy\")
")

# Debian's copyright and changelog files.
install(FILES ${QUOR_DIST}/debian/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quor)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/dist/changelog.gz
  COMMAND gzip -9 -n -c ${QUOR_DIST}/debian/changelog > ${CMAKE_BINARY_DIR}/dist/changelog.gz
  DEPENDS ${QUOR_DIST}/debian/changelog VERBATIM)
add_custom_target(quor_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/dist/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/dist/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quor)

# `make deb`: cpack -G DEB in the release tree. The libraries' dependencies are worked out by
# dpkg-shlibdeps; what the program opens at run time without linking it is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Korvane <quor@korvane.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop IRC client")
set(CPACK_PACKAGE_DESCRIPTION "Quor holds several IRC connections at once in one window, each with
its channels, private conversations and user lists. Every typed line, alias,
event handler and timer runs through its own script language; user scripts in
JavaScript answer events. It speaks CTCP and DCC (files, chats and voice
chats), encrypts channel text with Blowfish or AES, connects through HTTP and
SOCKS proxies and over TLS, and opens irc:// and ircs:// links.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/Quor/lib)
# The X11 platform plug-in, libssl and libcrypto (opened on first use), setcap for the ident
# daemon's port (postinst).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libssl3, libcap2-bin")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "qt6-speech-speechd-plugin | qt6-speech-flite-plugin, xdg-utils, xdg-user-dirs, desktop-file-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pkexec, speech-dispatcher")
set(QUOR_IDENTD_INSTALLED ${CPACK_PACKAGING_INSTALL_PREFIX}/${QUOR_INSTALL_LIBEXECDIR}/quor-identd)
configure_file(${QUOR_DIST}/debian/postinst.in ${CMAKE_BINARY_DIR}/dist/debian/postinst @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/dist/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
