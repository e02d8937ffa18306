#!/usr/bin/env bash
# Builds the libFuzzer targets with the clang "fuzz" preset (AddressSanitizer + UBSan, no
# recovery) and runs each for SECONDS (default 20) on the committed seeds in fuzz/corpus/.
# New inputs go to build/fuzz/corpus/<target>, findings to build/fuzz/findings/<target>.
# Exits non-zero as soon as a target finds a crash, a leak, a hang or memory bloat.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_mp4_metadata fuzz_nmea fuzz_option_ini fuzz_setup_cfg fuzz_nal_walk)
fi

cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j2 --target "${targets[@]}"

for target in "${targets[@]}"; do
  work=build/fuzz/corpus/$target
  findings=build/fuzz/findings/$target
  mkdir -p "$work" "$findings"
  echo "== $target: ${seconds}s"
  # One allocation above 64 MB is a finding (a table sized by what a field claims); the whole
  # process may reach 512 MB, since libFuzzer's own tables grow over a long run (a 256 MB limit
  # stopped a 20-minute run on an input that alone peaks at 49 MB). -timeout catches slow inputs.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:quarantine_size_mb=32 UBSAN_OPTIONS=print_stacktrace=1 \
    nice -n 10 "build/fuzz/fuzz/$target" \
    -max_total_time="$seconds" -rss_limit_mb=512 -malloc_limit_mb=64 -timeout=5 -max_len=40000 \
    -dict="fuzz/$target.dict" -artifact_prefix="$findings/" -print_final_stats=1 \
    "$work" "fuzz/corpus/$target"
done
