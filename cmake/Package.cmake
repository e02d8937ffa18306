# The Debian package: velorina_<version>-<release>_<arch>.deb, built by CPack from the install
# rules (cmake/Install.cmake) with `cmake --build build/release --target package` or
# scripts/package.sh. Installs under /usr.
include(cmake/Install.cmake)

set(VELORINA_PACKAGE_MAINTAINER "Velorina Player developers <maintainers@velorina.org>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velorina)
set(CPACK_PACKAGE_VENDOR "Velorina Player developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VELORINA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
# Only the program's own files: no test, benchmark or tool is installed.
set(CPACK_STRIP_FILES ON)
# Folders as Debian wants them (0755) whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://velorina.org/")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VELORINA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for the recordings of a two-channel dashcam")
# The long description, below the summary; CPack indents it and writes the empty line as " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Velorina Player lists the recordings of the folders of a dashcam card, plays
the front and rear channels side by side, follows the drive on a map and in
G-sensor curves, and edits the camera's settings on the card. English and
Korean texts.

The package also holds velorina-inspect, which prints the recordings and their
GPS and G-sensor data as JSON, GPX or CSV.")
# The libraries the programs link come from dpkg-shlibdeps; what is loaded at run time is
# named here: libvlc (opened with dlopen) and the VLC plug-ins that read MP4, decode H.264 and
# AAC, adjust brightness, flip and draw into an X window.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libvlc5 (>= 3.0), vlc-plugin-base (>= 3.0), vlc-plugin-video-output (>= 3.0)")
# The font with the Korean script (56 MB) and Qt's own texts in Korean (standard buttons, the
# file and print dialogs) only for those who want them: the English window does without both,
# and apt installs recommended packages unless told not to.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, qt6-translations-l10n")

include(CPack)
