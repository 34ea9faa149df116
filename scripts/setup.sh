#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when one is missing,
# then configures and builds. Sourced by run.sh, test.sh and bench.sh.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"

PACKAGES=(
  cmake g++ ninja-build pkg-config
  qt6-base-dev qt6-5compat-dev libqt6printsupport6 qt6-qpa-plugins qt6-translations-l10n
  libzip-dev zip unzip
  libsqlite3-dev
  cups cups-bsd printer-driver-cups-pdf poppler-utils libcups2-dev
  libbenchmark-dev
  clang libclang-rt-14-dev
  fonts-dejavu-core
  librsvg2-bin desktop-file-utils libglib2.0-bin
  stress-ng
)

source "$ROOT/scripts/packages.sh"
install_missing_packages "${PACKAGES[@]}"

if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}"
fi
# BUILD_TARGETS, when set, builds only those targets (install.sh needs no tests).
cmake --build "$BUILD_DIR" --parallel "$(nproc)" ${BUILD_TARGETS:+--target $BUILD_TARGETS}
