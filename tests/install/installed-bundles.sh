#!/usr/bin/env bash
# Installs the built bundles into a folder of its own as the install command does, twice (the second
# replaces the first), checks that each installed bundle holds its module as built and that no
# half-copied bundle is left, then loads the installed copies through the host-level suite.
# Arguments: the host-level suite's executable and the build folder.
set -euo pipefail
host_tests="$1"
export QUORLER_BUILD_DIR="$2"
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
install_bundles "$home/.vst3"
echo "stale" >"$home/.vst3/Quorler.vst3/Contents/stale-file"
install_bundles "$home/.vst3"

[ ! -e "$home/.vst3/Quorler.vst3/Contents/stale-file" ] || { echo "a second install kept the old bundle's files" >&2; exit 1; }
leftovers="$(find "$home/.vst3" -mindepth 1 -maxdepth 1 -name '.*')"
[ -z "$leftovers" ] || { echo "half-copied bundles left: $leftovers" >&2; exit 1; }
for name in Quorler Drevelry; do
  built="$(find "$BUILD_DIR" -path "*/Release/VST3/$name.vst3/Contents/x86_64-linux/$name.so" -print -quit)"
  cmp "$built" "$home/.vst3/$name.vst3/Contents/x86_64-linux/$name.so"
done

QUORLER_INSTALLED_VST3_DIR="$home/.vst3" "$host_tests" --gtest_filter='InstalledBundles.*'
