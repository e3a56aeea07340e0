#!/usr/bin/env bash
# Builds the engine, product and workbench libraries and their unit tests with AddressSanitizer and
# UndefinedBehaviorSanitizer in a build folder of their own, and runs those tests; then both bundles
# and the host-level suite, whose blocks longer than the host announced run there. The real-time and
# benchmark targets are not built there.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ASAN_BUILD_DIR="${QUORLER_ASAN_BUILD_DIR:-$BUILD_DIR-asan}"

install_packages tests
configure_dir "$ASAN_BUILD_DIR" -DQUORLER_SANITIZE=ON -DQUORLER_BUILD_TESTS=ON -DQUORLER_BUILD_BENCH=OFF
cmake --build "$ASAN_BUILD_DIR" --target drevelry_tests quorler_tests drevelry_workbench_tests quorler_host_tests \
  -j "$JOBS"
# One process per suite rather than CTest's one per test: a sanitised process takes about half a
# second to start and end, which hundreds of tests would pay each.
"$ASAN_BUILD_DIR/tests/drevelry_tests"
"$ASAN_BUILD_DIR/tests/quorler_tests"
"$ASAN_BUILD_DIR/tests/drevelry_workbench_tests"
"$ASAN_BUILD_DIR/tests/quorler_host_tests" --gtest_filter='*HostBlockLength*'
