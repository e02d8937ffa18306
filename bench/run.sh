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
# The cut files on a card of their own: a loop device over an ext4 image holding the card,
# read at a card's 40 MB/s (the bench limits its own reads through a cgroup). Without root or
# a loop device the bench runs on the files where they are and says the card part was skipped.
rate=40
mnt=""
if [ "$(id -u)" = 0 ] && command -v losetup >/dev/null && command -v mkfs.ext4 >/dev/null; then
  image="$work/power-cut-card.img"
  size=$(du -sm "$card" | cut -f1)
  truncate -s "$((2 * size + 64))M" "$image" # the card and a recovered file beside it
  mkfs.ext4 -q -F "$image"
  if loop=$(losetup -f --show "$image" 2>/dev/null); then
    mnt=$(mktemp -d)
    trap 'umount "$mnt"; losetup -d "$loop"; rmdir "$mnt"; rm -f "$image"' EXIT
    mount "$loop" "$mnt"
    cp -a "$card/." "$mnt/"
    sync
    cuts=("${cuts[@]/#$card/$mnt}")
  fi
fi
build/release/bench/velorina-recovery-bench --card-rate "$rate" "${cuts[@]}"
