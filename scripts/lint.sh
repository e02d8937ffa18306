#!/usr/bin/env bash
# clang-tidy with the project's .clang-tidy; any warning fails.
#   scripts/lint.sh BUILD_DIR          the core libraries (src/base, bus, catalogue,
#                                      camera_settings): what every part relies on
#   scripts/lint.sh BUILD_DIR --all    every file of src/ (about 6 CPU-minutes more)
# BUILD_DIR must hold compile_commands.json (every preset writes one).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:?usage: scripts/lint.sh BUILD_DIR [--all]}
tidy=$(command -v clang-tidy-22 || true)
if [ -z "$tidy" ]; then
  echo "clang-tidy-22 is missing: run scripts/install-deps.sh" >&2
  exit 1
fi
# clang-tidy 22 skips the system headers' declarations, which makes it about four times
# faster here than the distribution's default clang-tidy 14.
if [ "${2:-}" = "--all" ]; then
  files=$(git ls-files 'src/*.cpp')
else
  files=$(git ls-files 'src/base/*.cpp' 'src/bus/*.cpp' 'src/catalogue/*.cpp' \
                       'src/camera_settings/*.cpp')
fi
# libstdc++ 12's std::stable_sort calls get_temporary_buffer, which clang 22 calls
# deprecated; g++ still reports our own deprecated calls.
# shellcheck disable=SC2086
printf '%s\n' $files | xargs -P 2 -n 4 "$tidy" -p "$build" --quiet --warnings-as-errors='*' \
  --extra-arg=-Wno-deprecated-declarations \
  2> >(grep -v -e ' warnings\? generated\.$' -e '^\[[0-9]*/[0-9]*\] Processing file' >&2)
