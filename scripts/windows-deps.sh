#!/usr/bin/env bash
# Cross-builds the libraries the Windows build links (Qt's base modules, libzip, SQLite) from
# Debian's source packages into the user's cache folder, outside the clone:
#   ${XDG_CACHE_HOME:-~/.cache}/kartoteka-windows/<key>/
# The key hashes the versions and every build option below, so a second run and another clone on
# the same machine reuse the prefix; <key>/READY marks it complete and the file `current` beside
# the prefixes names the last ready one. An interrupted build resumes where it stopped.
#
# Prints nothing on stdout but the prefix, so that callers can write PREFIX=$(scripts/windows-deps.sh).
# KT_WINDOWS_JOBS: build jobs (the number of cores, at most 10, by default).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exec 3>&1 1>&2

TRIPLET=x86_64-w64-mingw32
QT_VERSION=6.4.2
LIBZIP_VERSION=1.7.3
SQLITE_VERSION=3.40.1

CORES="$(nproc)"
JOBS="${KT_WINDOWS_JOBS:-$((CORES < 10 ? CORES : 10))}"

CACHE="${XDG_CACHE_HOME:-$HOME/.cache}/kartoteka-windows"
SRC_CACHE="$CACHE/src"

TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64.cmake"

# Only what the program uses: Core, Gui, Widgets, PrintSupport and Test; the windows, offscreen and
# minimal platforms; PNG built in, JPEG and GIF as plugins. Every third-party library is Qt's own
# copy and pkg-config is off, so that nothing from the Linux host is linked.
QT_OPTIONS=(
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DQT_QMAKE_TARGET_MKSPEC=win32-g++
  -DFEATURE_pkg_config=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_doubleconversion=OFF
  -DFEATURE_icu=OFF -DFEATURE_zstd=OFF -DFEATURE_openssl=OFF
  -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_xml=OFF -DFEATURE_dbus=OFF -DFEATURE_concurrent=OFF
  # No OpenGL; Qt 6.4's windows platform does not build with dynamic OpenGL on and OpenGL off.
  -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_vulkan=OFF
  -DFEATURE_gui=ON -DFEATURE_widgets=ON -DFEATURE_printsupport=ON -DFEATURE_testlib=ON
  -DFEATURE_freetype=ON -DFEATURE_harfbuzz=ON
  -DFEATURE_png=ON -DFEATURE_jpeg=ON -DFEATURE_gif=ON
  -DFEATURE_style_windowsvista=ON -DFEATURE_accessibility=ON
  # Debian's source drops src/3rdparty/wintab.
  -DFEATURE_tabletevent=OFF
  # Direct2D stays on, since Qt's DirectWrite font code needs it; its Direct2D 1.1 platform plugin
  # is not needed.
  -DFEATURE_direct2d=ON -DFEATURE_direct2d1_1=OFF
)
LIBZIP_OPTIONS=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF
  -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
)
SQLITE_DEFINES=(
  -DSQLITE_ENABLE_FTS5 -DSQLITE_THREADSAFE=1 -DSQLITE_DEFAULT_FOREIGN_KEYS=0 -DSQLITE_SECURE_DELETE
  -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_USE_URI=1 -DSQLITE_OMIT_LOAD_EXTENSION
  -DSQLITE_WIN64=1
)

# moc, rcc and uic of the cross build are the host's, which must be of the same Qt version.
HOST_QT="$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || true)"
case "$HOST_QT" in
  "$QT_VERSION"*) ;;
  *) echo "windows-deps: the host's Qt is '${HOST_QT:-not installed}', the cross build needs qt6-base-dev $QT_VERSION"
     exit 1 ;;
esac

COMPILER_ID="$("$TRIPLET-g++-posix" --version | head -n1)"
KEY="$(
  {
    echo "$TRIPLET $COMPILER_ID"
    echo "qt $QT_VERSION ${QT_OPTIONS[*]}"
    echo "libzip $LIBZIP_VERSION ${LIBZIP_OPTIONS[*]}"
    echo "sqlite $SQLITE_VERSION ${SQLITE_DEFINES[*]}"
    cat "$TOOLCHAIN"
  } | sha256sum | cut -c1-16
)"
PREFIX="$CACHE/$KEY"
WORK="$CACHE/build-$KEY"

finish() {
  # Replaced in one step: a reader finds the old name or the new one.
  printf '%s\n' "$PREFIX" >"$CACHE/current.$$"
  mv -f "$CACHE/current.$$" "$CACHE/current"
  echo "$PREFIX" >&3
}

if [ -f "$PREFIX/READY" ]; then
  finish
  exit 0
fi

mkdir -p "$PREFIX" "$WORK" "$SRC_CACHE"
# One build per prefix at a time: a second caller waits for the first and then reuses its work.
exec 9>"$WORK/lock"
flock 9
if [ -f "$PREFIX/READY" ]; then
  finish
  exit 0
fi

log() { echo "windows-deps: $*"; }

# Source packages, fetched once. Source lines are enabled for these calls only: a private copy of
# the configured lists with deb-src in place of deb, and private package lists.
fetch_sources() {
  local want=()
  [ -n "$(find "$SRC_CACHE/" -maxdepth 1 -name "qt6-base_$QT_VERSION*.dsc")" ] || want+=(qt6-base)
  [ -n "$(find "$SRC_CACHE/" -maxdepth 1 -name "libzip_$LIBZIP_VERSION*.dsc")" ] || want+=(libzip)
  [ -n "$(find "$SRC_CACHE/" -maxdepth 1 -name "sqlite3_$SQLITE_VERSION*.dsc")" ] || want+=(sqlite3)
  [ "${#want[@]}" -gt 0 ] || return 0
  local apt_dir
  apt_dir="$(mktemp -d)"
  mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  : >"$apt_dir/sources.list"
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$apt_dir/sources.list"
  fi
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/parts/$(basename "$f")"
  done
  for f in /etc/apt/sources.list.d/*.list; do
    [ -e "$f" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >"$apt_dir/parts/$(basename "$f")"
  done
  local opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "APT::Sandbox::User=$(id -un)")
  log "fetching source packages: ${want[*]}"
  apt-get -q "${opts[@]}" update >/dev/null
  (cd "$SRC_CACHE" && apt-get -q "${opts[@]}" source --download-only "${want[@]}")
  rm -rf "$apt_dir"
}

# Unpacks a source package (with Debian's patches) into $WORK/<name>, once.
unpack() {
  local name="$1" glob="$2"
  if [ ! -f "$WORK/$name.unpacked" ]; then
    local dsc
    dsc="$(find "$SRC_CACHE/" -maxdepth 1 -name "$glob" | sort | tail -n1)"
    [ -n "$dsc" ] || { log "no source package $glob in $SRC_CACHE (the archive has another version?)"; exit 1; }
    rm -rf "${WORK:?}/$name"
    dpkg-source --no-check -x "$dsc" "$WORK/$name" >"$WORK/$name-unpack.log" 2>&1 ||
      { cat "$WORK/$name-unpack.log"; exit 1; }
    touch "$WORK/$name.unpacked"
  fi
}

build_sqlite() {
  [ -f "$WORK/sqlite.done" ] && return 0
  unpack sqlite "sqlite3_${SQLITE_VERSION}*.dsc"
  log "SQLite $SQLITE_VERSION: generating the amalgamation"
  local s="$WORK/sqlite" b="$WORK/sqlite-build"
  rm -rf "$b" && mkdir -p "$b"
  # The amalgamation is generated by the host build of the source tree; it needs tclsh.
  (cd "$b" && "$s/configure" --disable-tcl --enable-fts5 && make -j"$JOBS" sqlite3.c) >"$WORK/sqlite.log" 2>&1 ||
    { tail -n 40 "$WORK/sqlite.log"; exit 1; }
  log "SQLite $SQLITE_VERSION: building sqlite3.dll"
  "$TRIPLET-gcc-posix" -O2 -shared "${SQLITE_DEFINES[@]}" -I"$b" "$b/sqlite3.c" -o "$b/sqlite3.dll" \
    -Wl,--out-implib,"$b/libsqlite3.dll.a"
  mkdir -p "$PREFIX/bin" "$PREFIX/lib" "$PREFIX/include"
  install -m 644 "$b/sqlite3.h" "$b/sqlite3ext.h" "$PREFIX/include/"
  install -m 644 "$b/libsqlite3.dll.a" "$PREFIX/lib/"
  install -m 755 "$b/sqlite3.dll" "$PREFIX/bin/"
  touch "$WORK/sqlite.done"
}

build_libzip() {
  [ -f "$WORK/libzip.done" ] && return 0
  unpack libzip "libzip_${LIBZIP_VERSION}*.dsc"
  log "libzip $LIBZIP_VERSION"
  local log="$WORK/libzip.log"
  {
    cmake -S "$WORK/libzip" -B "$WORK/libzip-build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$PREFIX/share/mingw-w64-x86_64.cmake" -DKT_WINDOWS_PREFIX="$PREFIX" \
      -DCMAKE_INSTALL_PREFIX="$PREFIX" "${LIBZIP_OPTIONS[@]}" &&
      cmake --build "$WORK/libzip-build" --parallel "$JOBS" &&
      cmake --install "$WORK/libzip-build"
  } >"$log" 2>&1 || { tail -n 40 "$log"; exit 1; }
  touch "$WORK/libzip.done"
}

build_qt() {
  [ -f "$WORK/qt.done" ] && return 0
  unpack qtbase "qt6-base_${QT_VERSION}*.dsc"
  local b="$WORK/qtbase-build"
  if [ ! -f "$b/build.ninja" ]; then
    log "Qt $QT_VERSION: configuring"
    # The host's own Qt of the same version gives moc, rcc and uic.
    cmake -S "$WORK/qtbase" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PREFIX/share/mingw-w64-x86_64.cmake" \
      -DKT_WINDOWS_PREFIX="$PREFIX" -DCMAKE_INSTALL_PREFIX="$PREFIX" \
      -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake "${QT_OPTIONS[@]}" \
      >"$WORK/qt-configure.log" 2>&1 || { tail -n 40 "$WORK/qt-configure.log"; exit 1; }
  fi
  log "Qt $QT_VERSION: building with $JOBS jobs (log: $WORK/qt-build.log)"
  cmake --build "$b" --parallel "$JOBS" >"$WORK/qt-build.log" 2>&1 || { tail -n 40 "$WORK/qt-build.log"; exit 1; }
  cmake --install "$b" >/dev/null
  touch "$WORK/qt.done"
}

start=$SECONDS
# The toolchain file is kept with the prefix: Qt's installed CMake files name it.
mkdir -p "$PREFIX/share"
cp -f "$TOOLCHAIN" "$PREFIX/share/mingw-w64-x86_64.cmake"
fetch_sources
# SQLite and libzip are built beside Qt's configure step, which runs on one core.
(
  build_sqlite
  build_libzip
) &
small=$!
trap 'kill "$small" 2>/dev/null || true' EXIT
build_qt
wait "$small"
trap - EXIT
# zlib is Debian's MinGW build; Qt's Czech texts are the host's, of the same Qt version.
cp -f "/usr/$TRIPLET/lib/zlib1.dll" "$PREFIX/bin/"
mkdir -p "$PREFIX/translations"
cp -f /usr/share/qt6/translations/qtbase_cs.qm "$PREFIX/translations/"
touch "$PREFIX/READY"
log "ready in $((SECONDS - start)) s: $PREFIX"
rm -rf "$WORK"
finish
