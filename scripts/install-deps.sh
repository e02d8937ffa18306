#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the program need.
# Safe to run again: packages already present are left alone.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config ccache clang-format clang-tidy
  # clang-tidy 22 (Debian 12's security updates): scripts/lint.sh, about four times faster
  # than 14 on Qt code because it skips the system headers' own declarations
  clang-tidy-22
  # the fuzz targets: clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev strace python3
  # Qt 6 (core, widgets, svg, web engine, dbus, test) and its offscreen/xcb platforms
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-webengine-dev qt6-qpa-plugins libgl-dev
  # Qt's own texts (standard buttons, the file and print dialogs) in the Korean window
  qt6-translations-l10n
  # the video surfaces' own X calls (xcb)
  libxcb1-dev
  # video: libvlc and the plug-ins that decode H.264/AAC and draw into an X window
  libvlc-dev vlc-plugin-base vlc-plugin-video-output
  # FFmpeg's libraries: writing recovered recordings; clips, still pictures and the
  # side-by-side video (filters, picture scaling)
  libavformat-dev libavcodec-dev libavutil-dev libavfilter-dev libswscale-dev
  # cvlc, the reference player the playback benchmark compares with
  vlc-bin
  # sample cards and the tools that check them (poppler-utils: the incident report's PDF)
  ffmpeg libimage-exiftool-perl poppler-utils
  # checks of the desktop entry and the AppStream metainfo
  desktop-file-utils appstream
  # the Debian package: its checks (dpkg-shlibdeps is in dpkg-dev, part of build-essential),
  # and man to check that the manual pages render without a warning
  lintian man-db
  # a display for the playback and web tests, Korean fonts
  xvfb xauth fonts-noto-cjk
  # real key and mouse events for the end-to-end test of the whole program
  xdotool
  # the accessibility tree as a screen reader reads it: a session bus, the AT-SPI bus, pyatspi
  dbus-daemon at-spi2-core python3-pyatspi
  # the lettering of the skin's logo, drawn when the skin is built
  fonts-dejavu-core
)

# npm installs the map page's pinned Leaflet at build time (package-lock.json). A node.js
# that brings its own npm (not Debian's) is left alone.
if ! command -v npm >/dev/null 2>&1; then
  PACKAGES+=(npm)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
