#!/usr/bin/env bash
# Builds everything in a clean folder and runs every test; exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

rm -rf build/ci
cmake --preset ci
cmake --build build/ci -j2
ctest --test-dir build/ci --output-on-failure -j2

# clang-tidy with the project's .clang-tidy over the core libraries (scripts/lint.sh).
scripts/lint.sh build/ci

# The concurrency tests of the core again, under ThreadSanitizer.
if [ -f tests/tsan_targets.txt ]; then
  rm -rf build/tsan
  cmake --preset tsan
  # shellcheck disable=SC2046
  cmake --build build/tsan -j2 --target $(grep -v '^#' tests/tsan_targets.txt)
  ctest --test-dir build/tsan --output-on-failure -L tsan
fi

# A short fuzzing smoke run of every target on the committed seeds (clang, ASan + UBSan).
scripts/fuzz.sh 20
