#!/usr/bin/env bash
# Shared by install.sh and test.sh: installs what a fresh Debian machine lacks and configures the
# build folder. Safe to run again; asks no questions.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${QUORLER_BUILD_DIR:-$ROOT/build}"
JOBS="${QUORLER_JOBS:-$(nproc)}"

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  juce-modules-source juce-tools
  libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxcomposite-dev libxcursor-dev
  libxext-dev libxinerama-dev libxrandr-dev libxrender-dev libgl-dev
  libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth
  clang-14 libclang-rt-14-dev llvm-14
  locales
)
# The state text must read and write numbers the same under any process locale; a test proves it
# under one that writes a decimal comma.
COMMA_LOCALE="de_DE.UTF-8 UTF-8"

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
  install_locale "$sudo"
}

# Enabled in /etc/locale.gen rather than built on the side, so that a later run of locale-gen (an
# upgrade of the locales package) keeps it.
install_locale() {
  local sudo="$1" name="${COMMA_LOCALE%% *}"
  has_locale "$name" && return
  echo "Generating the locale $name"
  $sudo sed -i "s/^# *$COMMA_LOCALE\$/$COMMA_LOCALE/" /etc/locale.gen
  grep -qx "$COMMA_LOCALE" /etc/locale.gen || echo "$COMMA_LOCALE" | $sudo tee -a /etc/locale.gen >/dev/null
  $sudo locale-gen --keep-existing
  has_locale "$name" || { echo "locale-gen did not make $name" >&2; return 1; }
}

# locale -a lists "de_DE.UTF-8" as "de_DE.utf8". Read whole: with pipefail, grep -q ending the pipe
# early could fail a long listing.
has_locale() {
  local listing
  listing="$(locale -a)"
  grep -qx "${1%%.*}.utf8" <<<"$listing"
}

# configure_dir FOLDER [cmake options...]; configure uses the main build folder.
configure_dir() {
  local dir="$1"
  shift
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
}

configure() {
  configure_dir "$BUILD_DIR" "$@"
}
