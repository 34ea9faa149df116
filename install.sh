#!/usr/bin/env bash
# Installs Pernivak Kartotéka for the current user, so that it starts from the application menu.
#
#   ./install.sh [folder]              install, or update an earlier install
#   ./install.sh --uninstall [folder]  remove the menu entry and the icons; the cards stay
#
# The program folder (default ~/.local/opt/kartoteka) holds the program beside the user's cards
# (FILES/) and settings (config.txt), so it stays the user's own and writable: the install is per
# user. An update replaces the program and keeps everything else in the folder. The menu entry and
# the icons go under $XDG_DATA_HOME (default ~/.local/share).
#
# In the source tree this builds a release binary in build-release/ first (KT_BUILD_DIR names an
# already built tree instead); in an unpacked release archive it installs the program the archive
# holds.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
APP_ID=cz.pernivak.Kartoteka
MARKER=.kartoteka-install

die()
{
    echo "install.sh: $*" >&2
    exit 1
}

usage()
{
    cat <<'EOF'
Usage: ./install.sh [folder]              install or update Pernivak Kartotéka
       ./install.sh --uninstall [folder]  remove its menu entry and icons, keep the cards
The program folder is ~/.local/opt/kartoteka unless a folder is given.
EOF
}

mode=install
folder=""
while [ "$#" -gt 0 ]; do
    case "$1" in
    --uninstall) mode=uninstall ;;
    -h | --help)
        usage
        exit 0
        ;;
    --)
        shift
        [ "$#" -le 1 ] || die "give at most one folder"
        [ "$#" -eq 0 ] || folder="$1"
        break
        ;;
    -*) die "unknown option: $1 (see ./install.sh --help)" ;;
    *)
        [ -z "$folder" ] || die "give at most one folder"
        folder="$1"
        ;;
    esac
    shift
done

[[ "${HOME:-}" == /* ]] || die "HOME is not set to a folder"
# XDG_DATA_HOME counts only as an absolute path; otherwise the data folder is ~/.local/share, where the desktop looks.
if [[ "${XDG_DATA_HOME:-}" == /* ]]; then
    DATA_HOME="$XDG_DATA_HOME"
else
    DATA_HOME="$HOME/.local/share"
fi
ENTRY="$DATA_HOME/applications/$APP_ID.desktop"
ICONS="$DATA_HOME/icons/hicolor"

# A string value of a desktop entry: the backslash is its one escape (control characters are refused).
entry_string()
{
    printf '%s' "${1//\\/\\\\}"
}

# The Exec value that runs one program by its absolute path: quoted as one argument, with the
# characters that stay special inside quotes escaped, then as a string value ("%" is refused).
entry_exec()
{
    local v="$1"
    v="${v//\\/\\\\}"
    v="${v//\"/\\\"}"
    v="${v//\`/\\\`}"
    v="${v//\$/\\\$}"
    v="\"$v\""
    entry_string "$v"
}

# Writes a whole file: a temporary beside the target, synced, then renamed over it.
put_file()
{
    local src="$1" dst="$2" mode="$3" tmp
    tmp="$(mktemp "$dst.XXXXXX")" || die "cannot write in $(dirname "$dst")"
    if ! cp -- "$src" "$tmp" || ! chmod "$mode" "$tmp" || ! sync -- "$tmp" || ! mv -f -T -- "$tmp" "$dst"; then
        rm -f -- "$tmp"
        die "cannot write $dst"
    fi
}

if [ "$mode" = uninstall ]; then
    # Without a folder, the one the menu entry starts is the one to report.
    if [ -z "$folder" ] && [ -f "$ENTRY" ]; then
        while IFS= read -r line || [ -n "$line" ]; do
            case "$line" in
            Path=*) folder="${line#Path=}" && folder="${folder//\\\\/\\}" ;;
            esac
        done <"$ENTRY"
    fi
    folder="$(realpath -m -- "${folder:-$HOME/.local/opt/kartoteka}")"
    if [ -e "$ENTRY" ]; then
        rm -f -- "$ENTRY"
        echo "Removed the menu entry $ENTRY"
    else
        echo "No menu entry to remove at $ENTRY"
    fi
    shopt -s nullglob
    for icon in "$ICONS"/*/apps/"$APP_ID".png "$ICONS"/*/apps/"$APP_ID".svg; do
        rm -f -- "$icon"
    done
    [ ! -d "$ICONS" ] || touch -- "$ICONS"
    if [ -d "$folder/FILES" ]; then
        echo "Your cards stay in $folder/FILES, your settings in $folder/config.txt."
    fi
    if [ -d "$folder" ]; then
        echo "The program folder $folder is left as it is; delete it yourself once you no longer need it."
    fi
    exit 0
fi

[ -n "$folder" ] || folder="$HOME/.local/opt/kartoteka"
folder="$(realpath -m -- "$folder")"
[[ ! "$folder" =~ [[:cntrl:]] ]] || die "the folder name holds a control character"
# A menu entry is UTF-8, and desktops (GLib) do not find a program whose path holds a "%".
printf '%s' "$folder" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1 || die "the folder name is not UTF-8 text"
[[ "$folder" != *%* ]] || die "the application menu cannot start a program from a folder whose name holds \"%\""

# Only a missing or empty folder, an earlier install or a copied program folder is taken: an
# update never mixes the program into a folder of other things.
if [ -e "$folder" ] || [ -L "$folder" ]; then
    [ -d "$folder" ] || die "$folder exists and is not a folder"
    if [ ! -f "$folder/$MARKER" ]; then
        foreign=()
        shopt -s nullglob dotglob
        for path in "$folder"/*; do
            case "${path##*/}" in
            kartoteka | config.txt | nselect.bmp | FILES | TEMP | RECOVERY | "\$KartTemp.file" | .kartoteka-tmp-*) ;;
            *) foreign+=("${path##*/}") ;;
            esac
        done
        shopt -u nullglob dotglob
        if [ "${#foreign[@]}" -gt 0 ]; then
            die "$folder holds other things than the program (${foreign[*]}); choose an empty or a new folder"
        fi
    fi
fi

work="$(mktemp -d)"
trap 'rm -rf -- "$work"' EXIT

# What to install: a program folder, its menu entry and its icons, laid out as in the archive.
if [ -f "$ROOT/CMakeLists.txt" ]; then
    if [ -n "${KT_BUILD_DIR:-}" ]; then
        build="$KT_BUILD_DIR"
    else
        export BUILD_DIR="$ROOT/build-release" BUILD_TYPE=Release BUILD_TARGETS="kartoteka kt_icons"
        source "$ROOT/scripts/setup.sh"
        build="$BUILD_DIR"
    fi
    stage="$work/stage"
    cmake --install "$build" --prefix "$stage" --strip >/dev/null
else
    stage="$ROOT"
fi
program="$stage/kartoteka"
for f in "$program/kartoteka" "$program/config.txt" "$program/nselect.bmp" "$stage/share/applications/$APP_ID.desktop" \
    "$stage/share/icons/hicolor/48x48/apps/$APP_ID.png"; do
    [ -f "$f" ] || die "$f is missing"
done
if ! version="$("$program/kartoteka" --version 2>&1)"; then
    echo "$version" >&2
    ldd "$program/kartoteka" | grep 'not found' >&2 || true
    die "the program does not start here; are the runtime packages of the README installed?"
fi

# The menu entry runs the program by its absolute path.
entry="$work/$APP_ID.desktop"
while IFS= read -r line || [ -n "$line" ]; do
    case "$line" in
    Exec=*)
        printf 'TryExec=%s\n' "$(entry_string "$folder/kartoteka")"
        printf 'Exec=%s\n' "$(entry_exec "$folder/kartoteka")"
        printf 'Path=%s\n' "$(entry_string "$folder")"
        ;;
    TryExec=* | Path=*) ;;
    *) printf '%s\n' "$line" ;;
    esac
done <"$stage/share/applications/$APP_ID.desktop" >"$entry"
if command -v desktop-file-validate >/dev/null && ! desktop-file-validate "$entry" >&2; then
    die "the menu entry for $folder does not validate"
fi
mkdir -p -- "$folder" || die "cannot create $folder"
[ -w "$folder" ] || die "$folder is not writable"
update=no
[ ! -f "$folder/kartoteka" ] || update=yes
put_file "$program/kartoteka" "$folder/kartoteka" 755
put_file "$program/nselect.bmp" "$folder/nselect.bmp" 644
# The user's settings win over the shipped ones.
[ -e "$folder/config.txt" ] || [ -L "$folder/config.txt" ] || put_file "$program/config.txt" "$folder/config.txt" 644
echo "$version" >"$work/marker"
put_file "$work/marker" "$folder/$MARKER" 644
sync -- "$folder"

mkdir -p -- "$DATA_HOME/applications" || die "cannot create $DATA_HOME/applications"
put_file "$entry" "$ENTRY" 644

shopt -s nullglob
for icon in "$stage"/share/icons/hicolor/*/apps/"$APP_ID".*; do
    size_dir="${icon#"$stage/share/icons/hicolor/"}"
    size_dir="${size_dir%%/*}"
    mkdir -p -- "$ICONS/$size_dir/apps"
    put_file "$icon" "$ICONS/$size_dir/apps/${icon##*/}" 644
done
# Menus notice new icons by the theme folder's time.
touch -- "$ICONS"

if [ "$update" = yes ]; then
    echo "Updated $version in $folder; your cards and settings are kept."
else
    echo "Installed $version in $folder"
fi
echo "Your cards: $folder/FILES"
echo "Start it from the application menu (Office), or run: \"$folder/kartoteka\""
echo "Remove the menu entry again with: ./install.sh --uninstall"
