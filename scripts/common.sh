#!/usr/bin/env bash
# Shared by install.sh and test.sh: installs what a fresh Debian machine lacks and configures the
# build folder. Safe to run again; asks no questions.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${QUORLER_BUILD_DIR:-$ROOT/build}"
JOBS="${QUORLER_JOBS:-$(nproc)}"

# What a Linux build of the plug-ins needs.
BUILD_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  juce-modules-source juce-tools
  libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxcomposite-dev libxcursor-dev
  libxext-dev libxinerama-dev libxrandr-dev libxrender-dev libgl-dev
  libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev libexpat1-dev
)
# What the tests add: the compiler cache, GoogleTest and Google Benchmark, a virtual display for the
# editors, clang for the fuzz targets and a locale with a decimal comma.
TEST_PACKAGES=(
  ccache
  libgtest-dev libgmock-dev libbenchmark-dev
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

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

# How long a package manager call waits for another run to let go of its locks: on a fresh machine
# the automatic updates may hold them for minutes just when the user starts.
APT_LOCK_SECONDS=1800

# apt_get ARGS...: every package manager call of the scripts, as root and without questions (but
# "source", which unpacks into the caller's folder as the caller). apt waits for dpkg's locks when
# told to, but fails at once on the lock of its package lists (update) and of its download folder, so
# a call that failed on a lock is made again until the same time has passed. Its messages are read
# in English to tell a lock from another failure.
apt_get() {
  local as=() log status deadline=$((SECONDS + APT_LOCK_SECONDS)) told=""
  [ -z "$SUDO" ] || [ "$1" = source ] || as=("$SUDO")
  log="$(mktemp)"
  while :; do
    status=0
    "${as[@]}" env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get -o DPkg::Lock::Timeout="$APT_LOCK_SECONDS" "$@" 2>&1 | tee "$log" || status=$?
    if ((status == 0)) || ((SECONDS >= deadline)) || ! grep -Eq '^E: (Could not get lock|Unable to lock)' "$log"; then
      rm -f "$log"
      return "$status"
    fi
    [ -n "$told" ] || echo "Waiting for another package manager run to let go of its lock"
    told=1
    sleep 5
  done
}

# install_missing PACKAGE...: installs those of the packages that are not installed yet.
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    apt_get update -q
    apt_get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

# What a Linux build needs; with "tests", what the tests need too.
install_packages() {
  if [ "${1:-}" = tests ]; then
    install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    install_locale
  else
    install_missing "${BUILD_PACKAGES[@]}"
  fi
}

install_win_packages() {
  if ! has_deb_src; then
    echo "Adding Debian's source packages to apt's sources ($WIN_SOURCES_FILE)"
    local codename
    codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
    derive_deb_src "$codename" /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources |
      $SUDO tee "$WIN_SOURCES_FILE" >/dev/null
    [ -s "$WIN_SOURCES_FILE" ] || { echo "apt has no entries for Debian $codename to take source packages from" >&2; return 1; }
    apt_get update -q
  fi
  install_missing "${WIN_PACKAGES[@]}"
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

# derive_deb_src CODENAME FILE...: prints, in apt's deb822 form, a source-package entry for each
# binary entry of the files that serves this release or its updates (CODENAME, CODENAME-updates):
# the same URIs, suites, components and keys, so that source packages come from wherever the
# machine's apt already takes its packages. The security suites are left out: apt-get source takes
# the newest version it knows, and the security archive does not always serve the files of a
# version it lists.
derive_deb_src() {
  local codename="$1" f
  shift
  for f in "$@"; do
    [ -f "$f" ] || continue
    case "$f" in
      *.sources)
        awk -v codename="$codename" '
          function ours(suite) { return suite == codename || suite == codename "-updates" }
          function flush(   i, n, s, kept) {
            if (count && types ~ /(^|[[:space:]])deb([[:space:]]|$)/ && tolower(enabled) != "no") {
              n = split(suites, s, /[[:space:]]+/)
              kept = ""
              for (i = 1; i <= n; i++)
                if (ours(s[i])) kept = kept (kept == "" ? "" : " ") s[i]
              if (kept != "") {
                for (i = 1; i <= count; i++) {
                  if (lines[i] ~ /^Types:/) print "Types: deb-src"
                  else if (lines[i] ~ /^Suites:/) print "Suites: " kept
                  else print lines[i]
                }
                print ""
              }
            }
            count = 0; types = ""; suites = ""; enabled = ""
          }
          function value(line) { sub(/^[^:]*:[[:space:]]*/, "", line); return line }
          /^[[:space:]]*#/ { next }
          /^[[:space:]]*$/ { flush(); next }
          {
            lines[++count] = $0
            if ($0 ~ /^Types:/) types = value($0)
            if ($0 ~ /^Suites:/) suites = value($0)
            if ($0 ~ /^Enabled:/) enabled = value($0)
          }
          END { flush() }' "$f"
        ;;
      *)
        # One-line entries: deb [options] URI SUITE COMPONENT...
        awk -v codename="$codename" '
          $1 == "deb" {
            options = ""; i = 2
            if ($2 ~ /^\[/) {
              for (; i <= NF; i++) { options = options " " $i; if ($i ~ /\]$/) break }
              i++
            }
            suite = $(i + 1)
            if (suite != codename && suite != codename "-updates") next
            components = ""
            for (j = i + 2; j <= NF; j++) components = components (components == "" ? "" : " ") $j
            print "Types: deb-src"; print "URIs: " $i; print "Suites: " suite; print "Components: " components
            gsub(/[][]/, "", options)
            n = split(options, option, /[[:space:]]+/)
            for (k = 1; k <= n; k++)
              if (option[k] ~ /^signed-by=/) { sub(/^signed-by=/, "", option[k]); print "Signed-By: " option[k] }
            print ""
          }' "$f"
        ;;
    esac
  done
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
  local name="${COMMA_LOCALE%% *}"
  has_locale "$name" && return
  echo "Generating the locale $name"
  $SUDO sed -i "s/^# *$COMMA_LOCALE\$/$COMMA_LOCALE/" /etc/locale.gen
  grep -qx "$COMMA_LOCALE" /etc/locale.gen || echo "$COMMA_LOCALE" | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen --keep-existing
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

# install_bundles FOLDER: copies both built bundles into FOLDER, each replacing an installed copy
# whole. A bundle is copied beside its installed copy first and then swapped in, so that a host
# scanning meanwhile never finds half of one.
install_bundles() {
  local dest="$1" bundle name module
  mkdir -p "$dest"
  for bundle in "$BUILD_DIR/plugin/Quorler_artefacts/Release/VST3/Quorler.vst3" \
                "$BUILD_DIR/workbench/Drevelry_artefacts/Release/VST3/Drevelry.vst3"; do
    name="$(basename "$bundle")"
    module="$bundle/Contents/x86_64-linux/${name%.vst3}.so"
    [ -f "$module" ] || { echo "The build made no $module" >&2; return 1; }
    rm -rf "$dest/.$name.new"
    cp -R "$bundle" "$dest/.$name.new"
    rm -rf "$dest/$name"
    mv "$dest/.$name.new" "$dest/$name"
    echo "Installed $dest/$name"
  done
}
