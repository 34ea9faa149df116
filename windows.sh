#!/usr/bin/env bash
# Builds the program for Windows on this Debian machine: installs the cross tools and Wine where
# missing, cross-builds Qt, libzip and SQLite once into the user's cache folder
# (scripts/windows-deps.sh), builds the program and its tests in build-windows/, and makes the
# program folder's archive build-windows/kartoteka-<version>-windows-x86_64.zip.
# KT_WINDOWS_JOBS: build jobs (the number of cores, at most 10, by default).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
WIN_BUILD_DIR="${WIN_BUILD_DIR:-$ROOT/build-windows}"

PACKAGES=(
  cmake ninja-build make g++ dpkg-dev patch xz-utils tcl
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n librsvg2-bin icoutils
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
  libz-mingw-w64-dev
  wine wine64 fonts-dejavu-core zip unzip
)
source "$ROOT/scripts/packages.sh"
install_missing_packages "${PACKAGES[@]}"

CORES="$(nproc)"
JOBS="${KT_WINDOWS_JOBS:-$((CORES < 10 ? CORES : 10))}"
export KT_WINDOWS_JOBS="$JOBS"

PREFIX="$("$ROOT/scripts/windows-deps.sh")"

# Configured on every run, which is quick: a new prefix (other versions or options) is taken up.
cmake -S "$ROOT" -B "$WIN_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" -DKT_WINDOWS_PREFIX="$PREFIX" \
  -DCMAKE_PREFIX_PATH="$PREFIX" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DKT_WINEPREFIX="$WIN_BUILD_DIR/wine" >/dev/null
# The program and its archive first, then the tests (KT_WINDOWS_TESTS=0 leaves them out).
cmake --build "$WIN_BUILD_DIR" --parallel "$JOBS" --target kartoteka
(cd "$WIN_BUILD_DIR" && cpack -G ZIP >/dev/null)
VERSION="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$WIN_BUILD_DIR/CPackConfig.cmake")"
ZIP="$WIN_BUILD_DIR/kartoteka-$VERSION-windows-x86_64.zip"
echo "Windows program: $ZIP ($(du -k "$ZIP" | cut -f1) KB)"
if [ "${KT_WINDOWS_TESTS:-1}" != 0 ]; then
  cmake --build "$WIN_BUILD_DIR" --parallel "$JOBS"
fi
