#!/usr/bin/env bash
# Installs the build dependencies, then runs every check, each build in a folder of its own: the
# engine and product suites under AddressSanitizer and UndefinedBehaviorSanitizer, bounded fuzz runs
# of the parsers, the plain build with every test through CTest, and last the Windows build with its
# host-level suite under Wine.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages
configure -DQUORLER_BUILD_TESTS=ON -DQUORLER_BUILD_BENCH=ON -DQUORLER_WERROR=ON
cmake --build "$BUILD_DIR" -j "$JOBS"
bash "$ROOT/scripts/sanitize.sh"
bash "$ROOT/scripts/fuzz.sh"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" --timeout 600

install_win_packages
build_windows -DQUORLER_BUILD_TESTS=ON -DQUORLER_WERROR=ON -- quorler_host_tests
ctest --test-dir "$WIN_BUILD_DIR" --output-on-failure -j "$JOBS" --timeout 600
