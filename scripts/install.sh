#!/usr/bin/env bash
# Installs what a Linux build needs, builds both plug-ins and installs them into ~/.vst3, where Linux
# hosts look for VST 3 plug-ins: Quorler.vst3 and Drevelry.vst3, the engine with its workbench. Run
# again, it rebuilds them and replaces the installed copies.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages
configure -DQUORLER_BUILD_TESTS=OFF -DQUORLER_BUILD_BENCH=OFF
cmake --build "$BUILD_DIR" --target Quorler_VST3 Drevelry_VST3 -j "$JOBS"

install_bundles "$HOME/.vst3"
