#!/usr/bin/env bash
# Builds the Debian package of the release configuration (the programs only, no tests) into
# build/package/package/velorina_<version>-1_<arch>.deb and checks it with lintian.
# Install it with: sudo apt install ./build/package/package/velorina_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset package >/dev/null
cmake --build build/package -j2 --target package
deb=$(ls -t build/package/package/velorina_*.deb | head -1)
echo "package: $deb"
# Errors fail the build; the warnings and notes left are listed in docs/architecture/package-and-desktop.md.
lintian --fail-on error --info "$deb"
