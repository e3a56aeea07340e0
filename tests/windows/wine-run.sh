#!/usr/bin/env bash
# Windows programs under Wine for the tests of the Windows build.
#   wine-run.sh boot PREFIX             makes PREFIX a fresh Wine prefix
#   wine-run.sh run PREFIX PROGRAM ...  runs PROGRAM with its arguments in PREFIX on a virtual display
#                                       of its own, and waits until Wine has ended with it
set -euo pipefail
mode="$1"
export WINEPREFIX="$2"
shift 2
# Quiet, and without the .NET and HTML runtimes, which Wine would otherwise offer to download.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINE="$(command -v wine64 || echo /usr/lib/wine/wine64)"
WINESERVER="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
export WINESERVER

case "$mode" in
  boot)
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    "$WINE" wineboot -i
    "$WINESERVER" -w
    ;;
  run)
    # The prefix's Wine server and desktop outlive the program for a moment; waiting for them keeps
    # the display until they are gone and leaves nothing running after the test.
    xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
      bash -c '"$0" "$@"; status=$?; "$WINESERVER" -w; exit $status' "$WINE" "$@"
    ;;
  *)
    echo "usage: wine-run.sh boot|run PREFIX [PROGRAM ARGUMENTS...]" >&2
    exit 2
    ;;
esac
