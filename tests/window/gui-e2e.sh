#!/bin/sh
# The installer as a player uses it: the real executable in a virtual X display,
# driven by the real pointer and keyboard. Picks the demo game's MTGrimsail.exe in
# the file dialog from a folder whose name holds Cyrillic letters, blanks, & and %,
# installs, then restores through the uninstaller copy, which closes and deletes
# itself. The game lies in a Steam library that the registry and
# libraryfolders.vdf name, and the installer starts elsewhere: the dialog must open
# in the game's folder by itself. Keeps a screenshot of every step.
# The Steam key goes into the shared Wine prefix for the run and is removed on
# every way out.
# Usage: gui-e2e.sh EXECUTABLE PATCHDATA-TOOL SCREENSHOT-FOLDER EMULATOR...
#
# Without a window manager Wine's top-level X window is exactly the client area,
# so client coordinates map directly; keyboard input goes to the window under the
# pointer; Cyrillic goes in through the clipboard, not as typed keys.
set -eu
exe=$1
tool=$2
shots=$3
shift 3
. "$(dirname "$0")/e2e-lib.sh"
tmp=$(mktemp -d)
root="$tmp/Игры & 100% моды"
game="$root/game"
pids=""
steam_key=""
cleanup() {
    for p in $pids; do kill "$p" 2>/dev/null || true; done
    [ -z "$steam_key" ] || "$emulator" $emulator_args reg delete $steam_key /f >/dev/null 2>&1 || true
    rm -rf "$tmp"
}
trap cleanup EXIT
rm -rf "$shots"
mkdir -p "$shots"
same_as() {
    for f in "$1"/*.vpak; do
        cmp -s "$f" "$game/$(basename "$f")" || return 1
    done
}

case $1 in
    */*) emulator=$(cd "$(dirname "$1")" && pwd)/$(basename "$1") ;;
    *) emulator=$1 ;;
esac
shift
emulator_args="$*"

"$emulator" "$@" "$tool" demo --out "$root" >/dev/null
cp -r "$game" "$tmp/original"
mkdir "$tmp/dist"
cp "$exe" "$tmp/dist/rusifikator.exe"

echo "put the game into a Steam library"
win() { printf 'Z:%s' "$1" | tr '/' '\\'; }
steam="$root/Steam"
library="$root/Библиотека Steam"
mkdir -p "$steam/steamapps" "$library/steamapps/common"
mv "$game" "$library/steamapps/common/Marrowtide Grimsail Everdusk"
game="$library/steamapps/common/Marrowtide Grimsail Everdusk"
printf '"libraryfolders"\n{\n\t"0"\n\t{\n\t\t"path"\t\t"%s"\n\t}\n\t"1"\n\t{\n\t\t"path"\t\t"%s"\n\t}\n}\n' \
    "$(win "$steam" | sed 's/\\/\\\\/g')" "$(win "$library" | sed 's/\\/\\\\/g')" >"$steam/steamapps/libraryfolders.vdf"
# Afterwards the whole Valve key goes when this test made it, else only the value.
if "$emulator" "$@" reg query 'HKCU\Software\Valve' >/dev/null 2>&1; then
    steam_key='HKCU\Software\Valve\Steam /v SteamPath'
else
    steam_key='HKCU\Software\Valve'
fi
"$emulator" "$@" reg add 'HKCU\Software\Valve\Steam' /v SteamPath /t REG_SZ /d "$(win "$steam")" /f >/dev/null 2>&1 ||
    fail "cannot add the Steam key"

echo "start the installer"
# The file dialog starts in the folder that it last showed to this program; forget it.
"$emulator" "$@" reg delete 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\ComDlg32' /f >/dev/null 2>&1 || true
(cd "$tmp/dist" && exec "$emulator" "$@" "$tmp/dist/rusifikator.exe") &
pids="$pids $!"
installer=$!
main=$(find_window '^Русификатор 4.0 — Marrowtide Grimsail Everdusk$' 60) || fail "no main window"
eval "$(xdotool getwindowgeometry --shell "$main")"
echo "main window $WIDTH x $HEIGHT at $X,$Y"
[ "$WIDTH" -eq 760 ] && [ "$HEIGHT" -eq 620 ] || fail "client area is $WIDTH x $HEIGHT"
shot start

echo "the primary button without a path"
click "$main" 380 451
sleep 1
shot no-path
[ "$(count_pixels "$main" 72 514 616 24 red)" -gt 20 ] || fail "no red status line"
if find_window '^Ошибка$' 1 >/dev/null; then fail "a message box for a missing path"; fi

echo "the file dialog opens in the game's folder in the Steam library"
click "$main" 609 276
dialog=$(find_window '^Укажите MTGrimsail.exe$' 30) || fail "no file dialog"
sleep 1
shot dialog-found-folder
# Its filter lists MTGrimsail.exe alone: the installer's own folder shows an empty
# list, the game's folder one item.
[ "$(count_pixels "$dialog" 120 36 250 16 dark)" -gt 20 ] || fail "the dialog does not open in the game's folder"
click "$dialog" 590 332
window_gone '^Укажите MTGrimsail.exe$' 15 || fail "the file dialog stays open on Cancel"
sleep 0.5

echo "choose MTGrimsail.exe in the file dialog"
click "$main" 609 276
dialog=$(find_window '^Укажите MTGrimsail.exe$' 30) || fail "no file dialog"
sleep 1
shot dialog
# The dialog opens in the game's folder again, as no path is chosen yet: a double
# click on the first item picks MTGrimsail.exe there.
# (Typed paths are no way in: xdotool cannot type Cyrillic into Wine, and Wine's
# dialog takes no paste from the X clipboard here.)
eval "$(xdotool getwindowgeometry --shell "$dialog")"
xdotool mousemove --sync $((X + 150)) $((Y + 44))
sleep 0.3
xdotool click --repeat 2 --delay 80 1
window_gone '^Укажите MTGrimsail.exe$' 15 || fail "the file dialog stays open"
sleep 0.5
shot path-chosen

echo "flip the options and back"
click "$main" 300 390
shot actors-on
click "$main" 300 390
click "$main" 300 340
shot uninstaller-off
click "$main" 300 340

echo "install"
click "$main" 380 451
box=$(find_window '^Готово$' 120) || fail "no 'Готово' box"
sleep 0.5
shot install-done
close_box "$box" '^Готово$' || fail "the 'Готово' box stays open"
sleep 0.5
shot finished-card
[ "$(count_pixels "$main" 72 514 616 24 green)" -gt 20 ] || fail "no green status line"
same_as "$root/voiced-full" || fail "the archives are not the full variant"
uninstaller="$game/Удалить русификацию.exe"
[ -f "$uninstaller" ] || fail "no uninstaller copy beside the game"
[ -f "$game/ZELTO_backup/uninstall.json" ] || fail "no backup set"

echo "close the installer with Alt+F4"
keys_over "$main" alt+F4
process_gone "$installer" 15 || fail "the installer does not end on Alt+F4"

echo "start the uninstaller copy"
"$emulator" "$@" "$uninstaller" &
pids="$pids $!"
restorer=$!
main=$(find_window '^Русификатор 4.0 — Marrowtide Grimsail Everdusk$' 60) || fail "no restore window"
sleep 0.5
shot restore-card
click "$main" 380 421
box=$(find_window '^Готово$' 120) || fail "no 'Готово' box after the restore"
sleep 0.5
shot restore-done
close_box "$box" '^Готово$' || fail "the 'Готово' box stays open"
process_gone "$restorer" 20 || fail "the restore window does not close by itself"
same_as "$tmp/original" || fail "the archives are not the originals"
[ ! -e "$game/ZELTO_backup" ] || fail "backup folder left behind"
waited=0
while [ -e "$uninstaller" ]; do
    [ $waited -lt 35 ] || fail "the uninstaller copy is still there after 35 s"
    sleep 1
    waited=$((waited + 1))
done
echo "uninstaller gone after ${waited} s"
echo ok
