#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine: the emulator ctest runs the tests with.
#   wine-run.sh <libraries' prefix> <Wine prefix folder> <program.exe> [arguments...]
# The Wine prefix is made on first use and kept. Wine passes no QT_* variable to the program, so each
# is handed on as WINEQT_*, which Wine gives to the program without the WINE.
set -euo pipefail

LIBS="$1" WINE_DIR="$2"
shift 2

# Debian keeps wine64 and its server off the PATH.
WINE=/usr/lib/wine/wine64 WINESERVER=/usr/lib/wine/wineserver64
command -v wine64 >/dev/null 2>&1 && WINE=wine64
if [ ! -x "$(command -v "$WINE")" ] || [ ! -x "$WINESERVER" ]; then
  echo "wine-run: wine64 is not installed (./windows.sh installs it)" >&2
  exit 127
fi

# Z: is the host's root in every Wine prefix.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# Wine takes only an absolute prefix.
export WINEPREFIX="$(realpath -m "$WINE_DIR")"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installer at the prefix's creation.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# Qt's DLLs and the MinGW runtime are found on the program's search path.
gcc_dir="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")"
pthread_dir="$(dirname "$(realpath "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")")"
export WINEPATH="$(windows_path "$LIBS/bin");$(windows_path "$gcc_dir");$(windows_path "$pthread_dir")"

# A test's log goes to the console only so.
export WINEQT_FORCE_STDERR_LOGGING=1
# The offscreen platform has no fonts of Windows' own; it is given the host's.
if [ -z "${QT_QPA_FONTDIR:-}" ] && [ -d /usr/share/fonts/truetype/dejavu ]; then
  export QT_QPA_FONTDIR=/usr/share/fonts/truetype/dejavu
fi
while IFS='=' read -r name _; do
  case "$name" in
    QT_QPA_FONTDIR | QT_PLUGIN_PATH) export "WINE$name=$(windows_path "${!name}")" ;;
    QT_*) export "WINE$name=${!name}" ;;
  esac
done < <(env)

# The mark is written once the prefix is complete, so that no test starts in a half-made one.
READY_MARK="$WINEPREFIX/.kartoteka-ready"
if [ ! -f "$READY_MARK" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  # Tests started side by side make the prefix once.
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$READY_MARK" ]; then
    echo "wine-run: making the Wine prefix $WINEPREFIX" >&2
    "$WINE" wineboot --init >/dev/null 2>&1 </dev/null
    # wineboot returns before the server has written the registry.
    "$WINESERVER" --wait || true
    [ -f "$WINEPREFIX/system.reg" ] || { echo "wine-run: Wine made no prefix in $WINEPREFIX" >&2; exit 1; }
    touch "$READY_MARK"
  fi
  exec 9>&-
fi

# The first program of a Wine session starts the server and the prefix's services (wineboot,
# services.exe, winedevice.exe …), and they keep that program's output open until the session
# ends. ctest waits for a test's output to close: in a parallel run the session outlives the test
# that began it, which then seemed to hang until the run's last test was done. So the session is
# begun here, with no test's output, and kept a few seconds after its last program, so that the
# next test joins it. With a server already running, the first command does nothing.
"$WINESERVER" -p5 </dev/null >/dev/null 2>&1 || true
"$WINE" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true

exec "$WINE" "$@"
