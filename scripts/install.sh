#!/usr/bin/env bash
# Installs the build dependencies, builds the Quorler VST 3 plug-in and installs it into ~/.vst3, then
# cross-builds its Windows bundle, which stays in the Windows build folder.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages
configure -DQUORLER_BUILD_TESTS=OFF -DQUORLER_BUILD_BENCH=OFF
cmake --build "$BUILD_DIR" --target Quorler_VST3 -j "$JOBS"

BUNDLE="$BUILD_DIR/plugin/Quorler_artefacts/Release/VST3/Quorler.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Quorler.vst3"
cp -R "$BUNDLE" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Quorler.vst3"

install_win_packages
build_windows -DQUORLER_BUILD_TESTS=OFF -- Quorler_VST3
echo "Windows bundle: $WIN_BUILD_DIR/plugin/Quorler_artefacts/Release/VST3/Quorler.vst3"
