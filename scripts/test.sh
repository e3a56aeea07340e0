#!/usr/bin/env bash
# Installs what the tests need, then runs every check, each build in a folder of its own: the plain
# build with every test through CTest, the engine, product and workbench suites and the host-level
# suite's long blocks under AddressSanitizer and UndefinedBehaviorSanitizer, bounded fuzz runs of the
# parsers, and last the Windows build with its host-level suite under Wine. Ends with the time each
# stage took, also when one fails.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

STAGES=()
report_stages() {
  local status=$?
  ((${#STAGES[@]})) || return "$status"
  echo
  echo "Stage times (wall clock, $JOBS jobs):"
  printf '  %s\n' "${STAGES[@]}"
  return "$status"
}
trap report_stages EXIT

# stage NAME COMMAND...: runs the command and notes how long it took.
stage() {
  local name="$1" start=$SECONDS
  shift
  echo "== $name"
  if "$@"; then
    STAGES+=("$(printf '%-34s %4d:%02d' "$name" $(((SECONDS - start) / 60)) $(((SECONDS - start) % 60)))")
  else
    local status=$?
    STAGES+=("$(printf '%-34s %4d:%02d  FAILED' "$name" $(((SECONDS - start) / 60)) $(((SECONDS - start) % 60)))")
    return "$status"
  fi
}

plain_build() {
  configure -DQUORLER_BUILD_TESTS=ON -DQUORLER_BUILD_BENCH=ON -DQUORLER_WERROR=ON
  cmake --build "$BUILD_DIR" -j "$JOBS"
}

windows_build() {
  build_windows -DQUORLER_BUILD_TESTS=ON -DQUORLER_WERROR=ON -- quorler_host_tests
}

stage "packages" install_packages tests
stage "plain build" plain_build
stage "plain tests" ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" --timeout 600
stage "sanitised build and tests" bash "$ROOT/scripts/sanitize.sh"
stage "fuzz build and runs" bash "$ROOT/scripts/fuzz.sh"
stage "Windows packages" install_win_packages
stage "Windows build" windows_build
stage "Windows tests under Wine" ctest --test-dir "$WIN_BUILD_DIR" --output-on-failure -j "$JOBS" --timeout 600
