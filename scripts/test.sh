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
  rm -f "$TIMES_FILE"
  ((${#STAGES[@]})) || return "$status"
  echo
  echo "Stage times (wall clock, $JOBS jobs; processor time, user and system, of all its processes):"
  printf '  %s\n' "${STAGES[@]}"
  return "$status"
}
trap report_stages EXIT

# CPU_SECONDS: the processor time, in whole seconds, of the commands this script has waited for so
# far: the second line of the shell's own "times" (read in this shell, not in a subshell of its own),
# which counts a stage's compilers and tests however many ran side by side, so that a stage's cost can
# be told apart from how busy the machine was.
TIMES_FILE="$(mktemp)"
CPU_SECONDS=0
count_cpu_seconds() {
  times >"$TIMES_FILE"
  CPU_SECONDS="$(awk 'NR == 2 {
    total = 0
    for (i = 1; i <= 2; i++) { split($i, part, /[ms]/); total += part[1] * 60 + part[2] }
    printf "%d\n", total
  }' "$TIMES_FILE")"
}

# stage NAME COMMAND...: runs the command and notes how long it took.
stage() {
  local name="$1" start=$SECONDS cpu_start status=0 line
  count_cpu_seconds
  cpu_start=$CPU_SECONDS
  shift
  echo "== $name"
  "$@" || status=$?
  count_cpu_seconds
  line="$(printf '%-34s %4d:%02d  cpu %6d s' "$name" $(((SECONDS - start) / 60)) $(((SECONDS - start) % 60)) \
    $((CPU_SECONDS - cpu_start)))"
  ((status == 0)) || line+="  FAILED"
  STAGES+=("$line")
  return "$status"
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
