# What `cmake --install` puts where (GNU install folders below the prefix), which is also the
# Debian package's contents:
#
#   bin/velorina, bin/velorina-inspect                          the programs
#   share/velorina/DirovAzuZadevudo.rcc, share/velorina/map/    the pictures and the map page,
#                                                               found from bin/ as ../share/velorina
#   share/applications, share/metainfo, share/icons/hicolor     desktop entry, AppStream, icons
#   share/man/man1                                              manual pages (resources/man)
#   share/doc/velorina                                          copyright and changelog
include(GNUInstallDirs)
set(CMAKE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/velorina)
set(VELORINA_DATA_DIR ${CMAKE_INSTALL_DATADIR}/velorina)
set(desktop_dir ${PROJECT_SOURCE_DIR}/resources/desktop)
set(package_dir ${PROJECT_SOURCE_DIR}/resources/package)

install(TARGETS velorina velorina-inspect RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VELORINA_SKIN_CONTAINER} DESTINATION ${VELORINA_DATA_DIR})
install(DIRECTORY $<TARGET_FILE_DIR:velorina>/map DESTINATION ${VELORINA_DATA_DIR})

install(FILES ${desktop_dir}/${VELORINA_ICON_NAME}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${desktop_dir}/${VELORINA_ICON_NAME}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${desktop_dir}/${VELORINA_ICON_NAME}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size ${VELORINA_ICON_SIZES})
  install(FILES ${VELORINA_ICON_DIR}/${size}x${size}/apps/${VELORINA_ICON_NAME}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Manual pages written by hand (resources/man): the keys, files, environment and exit status
# that --help cannot say. The date is the build's (SOURCE_DATE_EPOCH when set, for a
# reproducible package); compressed as Debian installs them.
find_program(VELORINA_GZIP gzip REQUIRED)
string(TIMESTAMP VELORINA_MAN_DATE "%Y-%m-%d" UTC)
set(man_dir ${CMAKE_BINARY_DIR}/man)
set(man_pages)
# resources/man/velorina-companion.1.in is the command-line companion's page.
foreach(entry "velorina|velorina" "velorina-inspect|velorina-companion")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 program)
  list(GET entry 1 source)
  configure_file(${PROJECT_SOURCE_DIR}/resources/man/${source}.1.in ${man_dir}/${program}.1 @ONLY)
  add_custom_command(
    OUTPUT ${man_dir}/${program}.1.gz
    COMMAND ${VELORINA_GZIP} -9nkf ${man_dir}/${program}.1
    DEPENDS ${man_dir}/${program}.1
    COMMENT "Compressing the manual page of ${program}"
    VERBATIM)
  list(APPEND man_pages ${man_dir}/${program}.1.gz)
endforeach()
add_custom_target(velorina_man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian changelog, compressed reproducibly (no name or time stamp in the gzip header).
set(changelog_gz ${CMAKE_BINARY_DIR}/debian-doc/changelog.Debian.gz)
add_custom_command(
  OUTPUT ${changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/debian-doc
  COMMAND ${CMAKE_COMMAND} -E copy ${package_dir}/changelog ${CMAKE_BINARY_DIR}/debian-doc/changelog.Debian
  COMMAND ${VELORINA_GZIP} -9nf ${CMAKE_BINARY_DIR}/debian-doc/changelog.Debian
  DEPENDS ${package_dir}/changelog
  VERBATIM)
add_custom_target(velorina_changelog ALL DEPENDS ${changelog_gz})
install(FILES ${package_dir}/copyright ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR})
