#!/usr/bin/env bash
# Checks the Windows archive that windows.sh made: it holds the program folder ready to run, and
# every DLL that a program or plugin in it loads is either in it or one of Windows' own.
#   check-windows-package.sh <build folder> <version>
set -euo pipefail
BUILD="$1" VERSION="$2"
ZIP="$BUILD/kartoteka-$VERSION-windows-x86_64.zip"
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -f "$ZIP" ] || fail "$ZIP is missing (windows.sh makes it)"
[ "$ZIP" -nt "$BUILD/app/kartoteka.exe" ] || fail "$ZIP is older than the program it should hold"

DIR="$(mktemp -d)"
trap 'rm -rf "$DIR"' EXIT
unzip -q "$ZIP" -d "$DIR"

for f in kartoteka.exe config.txt nselect.bmp CTIMNE.txt platforms/qwindows.dll styles/qwindowsvistastyle.dll \
  imageformats/qjpeg.dll imageformats/qgif.dll translations/qtbase_cs.qm; do
  [ -f "$DIR/$f" ] || fail "$f is not at the archive's top"
done
# The shipped settings go out byte for byte.
cmp -s "$DIR/config.txt" "$(dirname "$0")/../resources/config.txt" || fail "config.txt differs from resources/config.txt"
# The archive unpacks into the folder the user chose, not into a folder of its own.
[ -z "$(find "$DIR" -mindepth 1 -maxdepth 1 -type d ! -name platforms ! -name styles ! -name imageformats \
  ! -name translations)" ] || fail "unexpected folders: $(ls "$DIR")"
grep -q 'FILES\\' "$DIR/CTIMNE.txt" || fail "CTIMNE.txt does not say where the cards live"
# Explorer shows the program with its own icon.
wrestool -l --type=14 "$DIR/kartoteka.exe" | grep -q . || fail "kartoteka.exe has no icon"

# Windows' own DLLs, as far as the program and Qt use them. (Wine's folder of DLLs is no guide: it
# carries zlib1.dll, for one.) A new one here must be part of every Windows 10.
SYSTEM_DLLS=" advapi32.dll authz.dll comctl32.dll comdlg32.dll crypt32.dll d2d1.dll d3d11.dll d3d9.dll
  dwmapi.dll dwrite.dll dxgi.dll gdi32.dll imm32.dll kernel32.dll mpr.dll msvcrt.dll netapi32.dll ntdll.dll
  ole32.dll oleaut32.dll setupapi.dll shcore.dll shell32.dll shlwapi.dll user32.dll userenv.dll uxtheme.dll
  version.dll winmm.dll winspool.drv ws2_32.dll wtsapi32.dll "
# One space around each name.
SYSTEM_DLLS=" $(echo $SYSTEM_DLLS) "
# Windows finds a DLL by its name in any case, beside the program.
shipped=" $(find "$DIR" -maxdepth 1 -iname '*.dll' -printf '%f\n' | tr '[:upper:]' '[:lower:]' | tr '\n' ' ') "
status=0
while IFS= read -r -d '' binary; do
  while read -r dll; do
    lower="${dll,,}"
    [[ "$shipped" == *" $lower "* ]] && continue
    [[ "$SYSTEM_DLLS" == *" $lower "* ]] && continue
    case "$lower" in api-ms-win-* | ext-ms-win-*) continue ;; esac
    echo "FAIL: ${binary#"$DIR"/} needs $dll, which is neither in the archive nor part of Windows" >&2
    status=1
  done < <(x86_64-w64-mingw32-objdump -p "$binary" | sed -n 's/^[[:space:]]*DLL Name: //p')
done < <(find "$DIR" \( -name '*.exe' -o -name '*.dll' \) -print0)
# Nothing that the tests alone need.
for f in Qt6Test.dll; do
  [ ! -e "$DIR/$f" ] || { echo "FAIL: $f is in the archive" >&2; status=1; }
done
[ "$status" = 0 ] && echo "$(basename "$ZIP"): $(du -k "$ZIP" | cut -f1) KB, $(find "$DIR" -type f | wc -l) files, complete"
exit "$status"
