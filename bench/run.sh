#!/usr/bin/env bash
# Writes the benchmark cards (once) and prints the catalogue, metadata and recovery figures.
#   bench/run.sh [WORK_DIR]    (default: build/bench-cards)
set -euo pipefail
cd "$(dirname "$0")/.."
work=${1:-build/bench-cards}

cmake --preset release >/dev/null
cmake --build build/release -j2 --target velorina-bench velorina-recovery-bench >/dev/null
bench=build/release/bench/velorina-bench

# 2,000 two-channel recordings: 4,000 files, as on a well-used card.
if [ ! -f "$work/card2000/sample-card.json" ]; then
  python3 tools/make-sample-card "$work/card2000" --plain --recordings 2000 --seconds 2 \
    --size 320x180 --quiet
fi
"$bench" catalogue "$work/card2000"

# Event detection in an hour of G-sensor samples at 10 Hz, beside a plain pass over them.
"$bench" events

# 200 recordings of 60 s in each of the camera's three layouts.
for layout in A B C; do
  card="$work/metadata-$layout"
  if [ ! -f "$card/sample-card.json" ]; then
    python3 tools/make-sample-card "$card" --plain --recordings 200 --seconds 60 \
      --size 320x180 --layout "$layout" --quiet
  fi
  mapfile -t fronts < <(find "$card" -name '*_F_*.mp4' | sort)
  echo "layout $layout:"
  "$bench" metadata "${fronts[@]}"
done

# A 3-minute 1080p 30 fps recording cut by a power loss (no movie header), and a pair cut
# inside a frame.
card="$work/power-cut-1080p"
if [ ! -f "$card/sample-card.json" ]; then
  python3 tools/make-sample-card "$card" --plain --one-folder --power-cut --recordings 1 \
    --seconds 180 --size 1920x1080 --fps 30 --layout B --quiet
fi
mapfile -t cuts < <(python3 -c 'import json,sys; m=json.load(open(sys.argv[1]))
for e in m["extras"]: print(sys.argv[2] + "/" + e["path"])' "$card/sample-card.json" "$card")
echo "recovery:"
build/release/bench/velorina-recovery-bench "${cuts[@]}"
