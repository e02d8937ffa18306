#!/usr/bin/env bash
# Builds the program and shows the recordings of the given folders and files; with no
# arguments it writes a sample card first and uses that.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build build/release -j2 --target velorina-inspect

if [ $# -eq 0 ]; then
  card=build/demo-card
  if [ ! -d "$card" ]; then
    echo "writing a sample card to $card"
    python3 tools/make-sample-card "$card" --seed 1
  fi
  set -- "$card"
fi
exec build/release/src/inspect/velorina-inspect scan "$@"
