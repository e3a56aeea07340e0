#!/usr/bin/env bash
# Installs the build dependencies, builds everything and runs every test through CTest.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages
configure -DQUORLER_BUILD_TESTS=ON -DQUORLER_BUILD_BENCH=ON
cmake --build "$BUILD_DIR" -j "$JOBS"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" --timeout 600
