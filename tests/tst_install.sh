#!/usr/bin/env bash
# The per-user install, end to end, on the program the build tree already holds (no second build):
# install into a temporary home, start the program from its menu entry, update, refuse, uninstall;
# then the release archive, unpacked, starts too.
# Usage: tst_install.sh SOURCE_DIR BUILD_DIR VERSION
set -euo pipefail
SRC="$1"
BUILD="$2"
VERSION="$3"
APP_ID=cz.pernivak.Kartoteka
SIZES=(16 22 24 32 48 64 128 256)

WORK="$(mktemp -d)"
started=()

# True while PID still runs. A zombie no longer maps its executable or holds its files, and one
# that is not our child is reaped by whoever adopted it, perhaps never inside a container.
alive()
{
    # Every thread, not only the first: that one turns zombie while the others still exit and still
    # hold the program's file (writing over it then fails with "Text file busy").
    local task state
    for task in /proc/"$1"/task/*; do
        state="$(sed 's/.*) //' "$task/stat" 2>/dev/null | cut -d' ' -f1)" || continue
        [ -n "$state" ] && [ "$state" != Z ] && return 0
    done
    return 1
}

# Kills PID and returns once it is gone. `wait` alone does not do: a program the desktop started
# (gio launch) is not this shell's child, and `wait` returns at once while it still runs.
end_process()
{
    local pid="$1"
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    for _ in $(seq 300); do
        alive "$pid" || return 0
        sleep 0.1
    done
    echo "FAIL: process $pid did not end" >&2
    return 1
}

cleanup()
{
    local pid
    for pid in "${started[@]}"; do
        end_process "$pid" || true
    done
    rm -rf -- "$WORK"
}
trap cleanup EXIT

fail()
{
    echo "FAIL: $*" >&2
    exit 1
}
step()
{
    echo "== $*"
}

# A home with a space in its path, as real ones have, so every path is quoted on its way.
export HOME="$WORK/home of eva"
mkdir -p "$HOME"
unset XDG_DATA_HOME
export KT_BUILD_DIR="$BUILD"
export QT_QPA_PLATFORM=offscreen
# The program must answer --version without any display.
unset DISPLAY WAYLAND_DISPLAY

# The id of the process running EXE, waiting for it to appear.
pid_of()
{
    local exe="$1" proc
    for _ in $(seq 100); do
        for proc in /proc/[0-9]*; do
            if [ "$(readlink "$proc/exe" 2>/dev/null)" = "$exe" ]; then
                echo "${proc#/proc/}"
                return
            fi
        done
        sleep 0.1
    done
    fail "$exe did not start"
}

# The program in FOLDER, started with its painting log in LOG, runs with its main window shown: it made
# its folders, painted the main window, and is still running a moment later (a missing or unreadable
# config.txt would show a message box instead).
check_running()
{
    local folder="$1" pid="$2" log="$3"
    for _ in $(seq 200); do
        grep -q 'Drawing .* of TForm1(' "$log" 2>/dev/null && break
        kill -0 "$pid" 2>/dev/null || fail "the program in $folder ended"
        sleep 0.1
    done
    grep -q 'Drawing .* of TForm1(' "$log" || fail "the main window of $folder was not painted: $(head -c 2000 "$log")"
    ! grep -q 'Drawing .* of QMessageBox(' "$log" || fail "the program in $folder showed a message box"
    sleep 1
    kill -0 "$pid" 2>/dev/null || fail "the program in $folder ended"
    [ -d "$folder/FILES" ] && [ -d "$folder/TEMP" ] || fail "the program made no FILES/ and TEMP/ in $folder"
    end_process "$pid" || exit 1
}

# Starts the program by its menu entry, the way a desktop does, and checks it runs.
start_from_entry()
{
    local entry="$1" folder="$2" log="$WORK/entry.log" pid
    rm -f -- "$log"
    (cd / && QT_LOGGING_RULES='qt.widgets.painting=true' gio launch "$entry" >"$log" 2>&1) ||
        fail "the desktop cannot start the entry: $(cat "$log")"
    pid="$(pid_of "$folder/kartoteka")"
    started+=("$pid")
    check_running "$folder" "$pid" "$log"
}

# The installed entry validates, and the icon it names is there in every size under DATA.
check_entry()
{
    local entry="$1" data="$2" size png b
    [ -f "$entry" ] || fail "no menu entry $entry"
    local out
    out="$(desktop-file-validate "$entry" 2>&1)" || fail "the entry does not validate: $out"
    [ -z "$out" ] || fail "the entry has validation warnings: $out"
    grep -qx "Icon=$APP_ID" "$entry" || fail "the entry names another icon"
    for size in "${SIZES[@]}"; do
        png="$data/icons/hicolor/${size}x${size}/apps/$APP_ID.png"
        [ -f "$png" ] || fail "icon $png missing"
        # The PNG header holds width and height as 32-bit big-endian numbers.
        read -r -a b < <(od -An -tu1 -j16 -N8 "$png")
        [ "$((b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3]))x$((b[4] << 24 | b[5] << 16 | b[6] << 8 | b[7]))" = \
            "${size}x${size}" ] || fail "icon $png is not ${size}x${size}"
    done
    [ -f "$data/icons/hicolor/scalable/apps/$APP_ID.svg" ] || fail "scalable icon missing"
}

step "the shipped entry validates"
out="$(desktop-file-validate "$SRC/resources/$APP_ID.desktop" 2>&1)" || fail "$out"
[ -z "$out" ] || fail "$out"

step "--version and --help answer without a display"
[ "$(env -u QT_QPA_PLATFORM "$BUILD/app/kartoteka" --version)" = "Pernivak Kartotéka $VERSION" ] ||
    fail "--version says: $("$BUILD/app/kartoteka" --version)"
"$BUILD/app/kartoteka" --help | grep -q -- '--version' || fail "--help says nothing of --version"

step "a first install into the home"
DATA="$HOME/.local/share"
APP="$HOME/.local/opt/kartoteka"
"$SRC/install.sh" >"$WORK/out" || fail "install failed: $(cat "$WORK/out")"
grep -qF "$APP/FILES" "$WORK/out" || fail "the install does not say where the cards are"
for f in kartoteka config.txt nselect.bmp; do
    [ -f "$APP/$f" ] || fail "$APP/$f missing"
done
[ -x "$APP/kartoteka" ] || fail "the program is not executable"
cmp -s "$APP/config.txt" "$SRC/resources/config.txt" || fail "config.txt is not the shipped one"
check_entry "$DATA/applications/$APP_ID.desktop" "$DATA"
start_from_entry "$DATA/applications/$APP_ID.desktop" "$APP"

step "a second install updates the program and keeps the user's cards and settings"
printf 'Jm\xe9no\r\nTelefon\r\n255\r\n\r\n1\r\n' >"$APP/config.txt"
cp "$APP/config.txt" "$WORK/config.txt"
printf 'PK\x05\x06%018d' 0 >"$APP/FILES/Babička.krt"
cp "$APP/FILES/Babička.krt" "$WORK/card"
printf 'free\r\n' >"$APP/\$KartTemp.file"
echo old >"$APP/kartoteka"
"$SRC/install.sh" >"$WORK/out" || fail "update failed: $(cat "$WORK/out")"
cmp -s "$APP/config.txt" "$WORK/config.txt" || fail "the update changed config.txt"
cmp -s "$APP/FILES/Babička.krt" "$WORK/card" || fail "the update changed a card"
[ "$(cat "$APP/\$KartTemp.file")" = $'free\r' ] || fail "the update changed the scratch file"
[ "$("$APP/kartoteka" --version)" = "Pernivak Kartotéka $VERSION" ] || fail "the update left the old program"
check_entry "$DATA/applications/$APP_ID.desktop" "$DATA"

step "a folder of other things is refused and left alone"
mkdir -p "$WORK/notes"
echo keep >"$WORK/notes/letter.txt"
touch "$WORK/plain file"
# The last one is new, but the desktop could not start a program there.
for target in "$WORK/notes" "$WORK/plain file" "$HOME" "$WORK/100% karty"; do
    before="$(ls -la "$target" 2>&1 || true)"
    if "$SRC/install.sh" "$target" >"$WORK/out" 2>&1; then
        fail "installed into $target"
    fi
    [ "$(ls -la "$target" 2>&1 || true)" = "$before" ] || fail "the refused install changed $target"
done

step "uninstall removes the entry and the icons and keeps the cards"
"$SRC/install.sh" --uninstall >"$WORK/out" || fail "uninstall failed: $(cat "$WORK/out")"
grep -qF "$APP/FILES" "$WORK/out" || fail "uninstall does not say where the cards are: $(cat "$WORK/out")"
[ ! -e "$DATA/applications/$APP_ID.desktop" ] || fail "the entry is still there"
[ -z "$(find "$DATA/icons" -name "$APP_ID.*")" ] || fail "icons are still there"
cmp -s "$APP/FILES/Babička.krt" "$WORK/card" || fail "uninstall changed a card"
cmp -s "$APP/config.txt" "$WORK/config.txt" || fail "uninstall changed config.txt"

step "a folder of one's own, characters the entry must quote, and XDG_DATA_HOME"
export XDG_DATA_HOME="$WORK/data home"
ODD="$WORK/Moje programy/\"karty\" \$HOME \\ \`x\` 'y'"
"$SRC/install.sh" "$ODD" >"$WORK/out" || fail "install into $ODD failed: $(cat "$WORK/out")"
check_entry "$XDG_DATA_HOME/applications/$APP_ID.desktop" "$XDG_DATA_HOME"
[ ! -e "$DATA/applications/$APP_ID.desktop" ] || fail "the entry went to ~/.local/share"
start_from_entry "$XDG_DATA_HOME/applications/$APP_ID.desktop" "$ODD"
"$SRC/install.sh" --uninstall >"$WORK/out" || fail "uninstall failed: $(cat "$WORK/out")"
grep -qF "$ODD/FILES" "$WORK/out" || fail "uninstall names another folder: $(cat "$WORK/out")"
[ ! -e "$XDG_DATA_HOME/applications/$APP_ID.desktop" ] || fail "the entry is still there"
unset XDG_DATA_HOME

step "the release archive unpacks to a program that starts, and installs from there"
cpack --config "$BUILD/CPackConfig.cmake" -B "$WORK/package" >"$WORK/out" || fail "cpack failed: $(cat "$WORK/out")"
name="kartoteka-$VERSION-linux-x86_64"
[ -f "$WORK/package/$name.tar.gz" ] || fail "no archive $name.tar.gz: $(ls "$WORK/package")"
mkdir "$WORK/unpacked"
tar -xzf "$WORK/package/$name.tar.gz" -C "$WORK/unpacked"
ROOT="$WORK/unpacked/$name"
for f in kartoteka/kartoteka kartoteka/config.txt kartoteka/nselect.bmp install.sh share/applications/$APP_ID.desktop; do
    [ -f "$ROOT/$f" ] || fail "the archive has no $f"
done
for size in "${SIZES[@]}"; do
    [ -f "$ROOT/share/icons/hicolor/${size}x${size}/apps/$APP_ID.png" ] || fail "the archive has no ${size}px icon"
done
# Its README names every package the README of the sources lists for the archive, and the install.
[ -f "$ROOT/README.txt" ] || fail "the archive has no README.txt"
packages="$(awk '/^### Release archive/ { s = 1 } s && /^## / { s = 0 } s' "$SRC/README.md" |
    awk '/sudo apt-get install/ { p = 1 } p && /^```/ { p = 0 } p' | tr ' \\' '\n\n' | grep -E '^(lib|qt6)' | sort -u)"
[ -n "$packages" ] || fail "no package list found in README.md"
for package in $packages; do
    grep -qw -- "$package" "$ROOT/README.txt" || fail "README.txt does not name $package"
done
for text in "./install.sh" "FILES/" "Česky" "English"; do
    grep -qF -- "$text" "$ROOT/README.txt" || fail "README.txt does not say $text"
done
QT_LOGGING_RULES='qt.widgets.painting=true' "$ROOT/kartoteka/kartoteka" >"$WORK/archive.log" 2>&1 &
started+=("$!")
check_running "$ROOT/kartoteka" "$!" "$WORK/archive.log"
"$ROOT/install.sh" >"$WORK/out" || fail "install from the archive failed: $(cat "$WORK/out")"
cmp -s "$APP/FILES/Babička.krt" "$WORK/card" || fail "the install from the archive changed a card"
check_entry "$DATA/applications/$APP_ID.desktop" "$DATA"

echo "PASS"
