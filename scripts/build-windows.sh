#!/usr/bin/env bash
# Installs the MinGW-w64 cross toolchain and what the Windows build needs, and cross-builds both
# plug-ins for 64-bit Windows in the Windows build folder (build-win/ unless QUORLER_WIN_BUILD_DIR
# says otherwise). The bundles are not installed anywhere: copy them to a Windows machine's
# C:\Program Files\Common Files\VST3.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_win_packages
build_windows -DQUORLER_BUILD_TESTS=OFF -- Quorler_VST3 Drevelry_VST3
echo "Windows bundles:"
echo "  $WIN_BUILD_DIR/plugin/Quorler_artefacts/Release/VST3/Quorler.vst3"
echo "  $WIN_BUILD_DIR/workbench/Drevelry_artefacts/Release/VST3/Drevelry.vst3"
