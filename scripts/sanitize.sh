#!/usr/bin/env bash
# Builds the engine, product and workbench libraries and their unit tests with clang's AddressSanitizer
# and UndefinedBehaviorSanitizer in a build folder of their own (clang builds them several times faster
# than g++ does), and runs those tests; then both bundles and the host-level suite, whose blocks longer
# than the host announced run there. The real-time and benchmark targets are not built there.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ASAN_BUILD_DIR="${QUORLER_ASAN_BUILD_DIR:-$BUILD_DIR-asan}"

install_packages tests
configure_dir "$ASAN_BUILD_DIR" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DQUORLER_SANITIZE=ON -DQUORLER_BUILD_TESTS=ON -DQUORLER_BUILD_BENCH=OFF
cmake --build "$ASAN_BUILD_DIR" --target drevelry_tests quorler_tests drevelry_workbench_tests quorler_host_tests \
  -j "$JOBS"

# run_sharded SUITE [ARGS...]: runs the suite as JOBS shards side by side, one process each rather
# than CTest's one per test (a sanitised process takes about half a second to start and end, which
# hundreds of tests would pay each). Each shard's output is kept, and shown when the shard fails.
run_sharded() {
  local suite="$1" name logs="$ASAN_BUILD_DIR/shards" pids=() i failed=0
  shift
  name="$(basename "$suite")"
  mkdir -p "$logs"
  for ((i = 0; i < JOBS; i++)); do
    GTEST_TOTAL_SHARDS="$JOBS" GTEST_SHARD_INDEX="$i" "$suite" "$@" >"$logs/$name-$i.log" 2>&1 &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
      grep -E '^\[  PASSED  \]' "$logs/$name-$i.log" | sed "s/^/$name shard $i: /" || true
    else
      failed=1
      echo "$name shard $i FAILED; its output ends:"
      tail -n 80 "$logs/$name-$i.log"
    fi
  done
  return "$failed"
}

status=0
# One check compares FILTER's ladder with the framework's bit for bit; built by clang, the framework's
# own ladder rounds differently from the one the plug-ins ship with, so that check runs in the plain
# suite only.
run_sharded "$ASAN_BUILD_DIR/tests/drevelry_tests" --gtest_filter=-FilterDesign.NothingIsDesignedAtOrBelowTheReferenceRate \
  || status=1
run_sharded "$ASAN_BUILD_DIR/tests/quorler_tests" || status=1
run_sharded "$ASAN_BUILD_DIR/tests/drevelry_workbench_tests" || status=1
# The host-level suite loads and unloads the bundles. After an unload, LeakSanitizer's exit-time scan
# of the main thread's dynamic thread-local storage can meet an entry the unloaded bundle left stale
# and crash in its own tracer (about half the runs of one shard on some machines, whatever the code),
# so that run leaves thread-local storage out of the scan; heap, globals and stacks are still scanned.
(
  export LSAN_OPTIONS=use_tls=0
  run_sharded "$ASAN_BUILD_DIR/tests/quorler_host_tests" --gtest_filter='*HostBlockLength*'
) || status=1
exit "$status"
