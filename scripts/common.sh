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
  libgtest-dev libgmock-dev libbenchmark-dev libexpat1-dev
  xvfb xauth
  clang-14 libclang-rt-14-dev llvm-14
  locales
)
# The Windows build: MinGW-w64's cross compiler (POSIX threads) and zlib, Wine to run its tests, and
# dpkg-dev for apt-get source, which fetches the image libraries it builds (scripts/win-image-libs.sh).
WIN_BUILD_DIR="${QUORLER_WIN_BUILD_DIR:-$ROOT/build-win}"
WIN_PACKAGES=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 dpkg-dev xvfb xauth cmake ninja-build
  pkg-config ccache juce-modules-source juce-tools googletest)
WIN_SOURCES_FILE=/etc/apt/sources.list.d/quorler-deb-src.sources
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

install_win_packages() {
  local sudo="" missing=()
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  local added_sources=""
  if ! has_deb_src; then
    echo "Adding Debian's source packages to apt's sources ($WIN_SOURCES_FILE)"
    local codename
    codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s %s-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$codename" "$codename" | $sudo tee "$WIN_SOURCES_FILE" >/dev/null
    added_sources=yes
  fi
  for p in "${WIN_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})) || [ -n "$added_sources" ]; then
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
  fi
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

# Whether apt knows any source-package entries, in either format of its sources files.
has_deb_src() {
  local files=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)
  local f
  for f in "${files[@]}"; do
    [ -f "$f" ] && grep -Eq '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' "$f" && return 0
  done
  return 1
}

# build_windows [cmake options...] -- TARGETS...: cross-builds the targets for Windows in WIN_BUILD_DIR,
# with the image libraries they need. The Windows build is never a benchmark build.
build_windows() {
  local options=()
  while (($#)) && [ "$1" != "--" ]; do
    options+=("$1")
    shift
  done
  shift
  bash "$ROOT/scripts/win-image-libs.sh" "$WIN_BUILD_DIR/image-libs"
  # The cross build uses the host's JUCE CMake package, whose juceaide runs natively.
  local juce_config
  juce_config="$(dpkg -L juce-modules-source | grep -m 1 '/JUCEConfig.cmake$')"
  cmake -S "$ROOT" -B "$WIN_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/MinGW64.cmake" -DCMAKE_PREFIX_PATH="$WIN_BUILD_DIR/image-libs" \
    -DJUCE_DIR="$(dirname "$juce_config")" -DQUORLER_BUILD_BENCH=OFF "${options[@]}"
  cmake --build "$WIN_BUILD_DIR" --target "$@" -j "$JOBS"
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
