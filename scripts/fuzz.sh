#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in a build folder of their own (our objects and JUCE's
# modules instrumented the same way; the system's libraries, expat among them, are not), and gives
# each a bounded run from its seed corpus. A crash, a hang, a sanitizer report or a broken property
# fails the script; the input that did it is kept in the build folder as crash-<target>-*,
# timeout-<target>-* or oom-<target>-*.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
FUZZ_BUILD_DIR="${QUORLER_FUZZ_BUILD_DIR:-$BUILD_DIR-fuzz}"
FUZZ_SECONDS="${QUORLER_FUZZ_SECONDS:-45}"
TARGETS=(state_text preset_file host_state engine_state drevel_file tank_file spring_shape)

install_packages tests
configure_dir "$FUZZ_BUILD_DIR" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DQUORLER_FUZZ=ON -DQUORLER_BUILD_TESTS=OFF -DQUORLER_BUILD_BENCH=OFF -DQUORLER_BUILD_PLUGINS=OFF
cmake --build "$FUZZ_BUILD_DIR" --target "${TARGETS[@]/#/fuzz_}" -j "$JOBS"

export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
# The runs go side by side; each grows a working corpus in the build folder from the seeds, which
# stay as committed.
pids=()
for target in "${TARGETS[@]}"; do
  work="$FUZZ_BUILD_DIR/corpus/$target"
  mkdir -p "$work"
  "$FUZZ_BUILD_DIR/tests/fuzz/fuzz_$target" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$FUZZ_BUILD_DIR/$target-" "$work" "$ROOT/tests/fuzz/corpus/$target" \
    >"$FUZZ_BUILD_DIR/$target.log" 2>&1 &
  pids+=($!)
done

passed=0
failed=0
for i in "${!TARGETS[@]}"; do
  target="${TARGETS[$i]}"
  if wait "${pids[$i]}"; then
    passed=$((passed + 1))
    echo "fuzz_$target: $(grep -E '^Done [0-9]+ runs' "$FUZZ_BUILD_DIR/$target.log" || echo done)"
  else
    failed=$((failed + 1))
    echo "fuzz_$target FAILED; its log ($FUZZ_BUILD_DIR/$target.log) ends:"
    tail -n 60 "$FUZZ_BUILD_DIR/$target.log"
  fi
done
echo "fuzz targets: $passed clean, $failed failing"
[ "$failed" -eq 0 ]
