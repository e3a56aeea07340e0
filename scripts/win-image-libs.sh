#!/usr/bin/env bash
# Builds static libpng and libjpeg for the Windows cross build from Debian's source packages (Debian's
# JUCE leaves out the copies JUCE otherwise bundles), and static expat, which screens XML from outside
# (Debian has no MinGW build of it), into the folder given as the first argument (lib/, include/ and
# the packages' CMake and pkg-config files). A folder that already holds all three is used as it is.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
PREFIX="$(mkdir -p "$1" && cd "$1" && pwd)"
TOOLCHAIN="$ROOT/cmake/MinGW64.cmake"

if [ -f "$PREFIX/lib/libpng16.a" ] && [ -f "$PREFIX/lib/libjpeg.a" ] && [ -f "$PREFIX/lib/libexpat.a" ]; then
  echo "Image libraries for Windows present in $PREFIX"
  exit 0
fi

WORK="$PREFIX/src"
rm -rf "$WORK"
mkdir -p "$WORK"
cd "$WORK"
# Unpacked with Debian's patches applied.
apt_get source -q libpng1.6 libjpeg-turbo expat 2>&1 | grep -v "^W: Download is performed unsandboxed" || true
PNG_SRC="$(find "$WORK" -maxdepth 1 -type d -name 'libpng1.6-*' | head -n 1)"
JPEG_SRC="$(find "$WORK" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n 1)"
EXPAT_SRC="$(find "$WORK" -maxdepth 1 -type d -name 'expat-*' | head -n 1)"
[ -n "$PNG_SRC" ] && [ -n "$JPEG_SRC" ] && [ -n "$EXPAT_SRC" ] \
  || { echo "apt-get source did not unpack libpng1.6, libjpeg-turbo and expat" >&2; exit 1; }

cross_build() {
  local src="$1" build="$2"
  shift 2
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_POSITION_INDEPENDENT_CODE=ON -Wno-dev "$@" >/dev/null
  cmake --build "$build" -j "$JOBS" >/dev/null
  cmake --install "$build" >/dev/null
}

# zlib is MinGW's (libz-mingw-w64-dev).
cross_build "$PNG_SRC" "$WORK/build-png" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
  -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON
# No SIMD: it needs an assembler the machine may lack, and the editor decodes a few small images.
cross_build "$JPEG_SRC" "$WORK/build-jpeg" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
  -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=OFF
# JUCE's loader reads the library's internal declarations too, which Debian's package installs.
cp "$JPEG_SRC/jpegint.h" "$PREFIX/include/"
# JUCE includes the header inside a namespace of its own, after the Windows headers, and uses that
# namespace's 'boolean': in C++ declare it there too, as the same type as the Windows one.
sed -i 's|^#ifndef __RPCNDR_H__ .*|#if defined (__cplusplus) \|\| ! defined (__RPCNDR_H__)|' "$PREFIX/include/jconfig.h"
# The library alone: its users define XML_STATIC (cmake/QuorlerTargets.cmake), as a static build needs.
# Without document-type support, which the screen refuses anyway: Debian's patches to that code test
# XML_DTD for the value its autotools build gives it, which expat's CMake build does not.
cross_build "$EXPAT_SRC/expat" "$WORK/build-expat" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF \
  -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=ON \
  -DEXPAT_DTD=OFF
rm -rf "$WORK"
echo "Image libraries and expat for Windows built in $PREFIX"
