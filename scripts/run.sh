#!/usr/bin/env bash
# Builds the viewer and starts it on the given folders and recordings; with no arguments it
# writes a fresh sample card first and opens that.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display (DISPLAY is not set): start it from a desktop session, or under xvfb-run" >&2
  exit 1
fi

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build build/release -j2 --target velorina velorina-inspect

if [ $# -eq 0 ]; then
  card=build/demo-card
  rm -rf "$card"
  echo "writing a sample card to $card"
  python3 tools/make-sample-card "$card" --seed "$(date +%s)" --seconds 10 --power-cut --quiet
  set -- "$card"
fi
exec build/release/src/app/velorina "$@"
