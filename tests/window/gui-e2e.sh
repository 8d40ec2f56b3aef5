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
# Usage: gui-e2e.sh EXECUTABLE PATCHDATA-TOOL HOLDER SCREENSHOT-FOLDER EMULATOR...
# EXECUTABLE has the test holds (window/HoldFiles.cpp), so that the script waits
# for the copy's remover to end (through HOLDER, platform/Holder.cpp).
#
# Without a window manager Wine's top-level X window is exactly the client area,
# so client coordinates map directly; keyboard input goes to the window under the
# pointer; Cyrillic goes in through the clipboard, not as typed keys.
set -eu
exe=$1
tool=$2
holder=$3
shots=$4
shift 4
. "$(dirname "$0")/../e2e-lib.sh"
use_emulator "$@"
window_tools
root="$tmp/Игры & 100% моды"
game="$root/game"
steam_key=""
on_exit '[ -z "$steam_key" ] || program reg delete $steam_key /f >/dev/null 2>&1 || true'

program "$tool" demo --out "$root" >/dev/null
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
if program reg query 'HKCU\Software\Valve' >/dev/null 2>&1; then
    steam_key='HKCU\Software\Valve\Steam /v SteamPath'
else
    steam_key='HKCU\Software\Valve'
fi
program reg add 'HKCU\Software\Valve\Steam' /v SteamPath /t REG_SZ /d "$(win "$steam")" /f >/dev/null 2>&1 ||
    fail "cannot add the Steam key"

echo "start the installer"
forget_dialog_folder
open_window "$tmp/dist" "$tmp/dist/rusifikator.exe"
installer=$window_pid
eval "$(xdotool getwindowgeometry --shell "$main")"
echo "main window $WIDTH x $HEIGHT at $X,$Y"
[ "$WIDTH" -eq 760 ] && [ "$HEIGHT" -eq 620 ] || fail "client area is $WIDTH x $HEIGHT"
shot start

echo "the primary button without a path"
click "$main" $at_install
sleep 1
shot no-path
[ "$(count_pixels "$main" $status_line red)" -gt 20 ] || fail "no red status line"
if find_window '^Ошибка$' 1 >/dev/null; then fail "a message box for a missing path"; fi

echo "the file dialog opens in the game's folder in the Steam library"
click "$main" $at_browse
dialog=$(find_window "$dialog_title" 30) || fail "no file dialog"
sleep 1
shot dialog-found-folder
# Its filter lists MTGrimsail.exe alone: the installer's own folder shows an empty
# list, the game's folder one item.
[ "$(count_pixels "$dialog" 120 36 250 16 dark)" -gt 20 ] || fail "the dialog does not open in the game's folder"
click "$dialog" 590 332
window_gone "$dialog_title" 15 || fail "the file dialog stays open on Cancel"
sleep 0.5

echo "choose MTGrimsail.exe in the file dialog"
click "$main" $at_browse
# The dialog opens in the game's folder again, as no path is chosen yet.
choose_first_file dialog
sleep 0.5
shot path-chosen

echo "flip the options and back"
click "$main" $at_actors
shot actors-on
click "$main" $at_actors
click "$main" $at_uninstaller
shot uninstaller-off
click "$main" $at_uninstaller

echo "install"
click "$main" $at_install
box=$(find_window '^Готово$' 120) || fail "no 'Готово' box"
sleep 0.5
shot install-done
close_box "$box" '^Готово$' || fail "the 'Готово' box stays open"
sleep 0.5
shot finished-card
[ "$(count_pixels "$main" $status_line green)" -gt 20 ] || fail "no green status line"
same_files "$root/voiced-full" "$game" || fail "the archives are not the full variant"
uninstaller="$game/Удалить русификацию.exe"
[ -f "$uninstaller" ] || fail "no uninstaller copy beside the game"
[ -f "$game/ZELTO_backup/uninstall.json" ] || fail "no backup set"

echo "close the installer with Alt+F4"
keys_over "$main" alt+F4
process_gone "$installer" 15 || fail "the installer does not end on Alt+F4"

echo "start the uninstaller copy"
tell_remover "$game"
open_window "$game" "$uninstaller"
restorer=$window_pid
sleep 0.5
shot restore-card
click "$main" $at_restore
box=$(find_window '^Готово$' 120) || fail "no 'Готово' box after the restore"
sleep 0.5
shot restore-done
close_box "$box" '^Готово$' || fail "the 'Готово' box stays open"
process_gone "$restorer" 20 || fail "the restore window does not close by itself"
same_files "$tmp/original" "$game" || fail "the archives are not the originals"
[ ! -e "$game/ZELTO_backup" ] || fail "backup folder left behind"
remover_ended "$game" "$holder"
[ ! -e "$uninstaller" ] || fail "the uninstaller copy is still there after its remover ended"
echo ok
