#!/bin/sh
# The player's impatience while an install runs: the test executable, carrying the
# patch data of the tenth-scale demo game, in a virtual X display. Its install
# holds after its first progress report until the test lets it go, so the clicks
# land while it runs however fast the machine is. Starts the install, then
# presses Alt+F4 and clicks every zone of the card while it runs: the window
# stays, no dialog, no option change and no second install follow, and the
# install completes once let go.
# Usage: gui-busy-e2e.sh EXECUTABLE DEMO-FOLDER SCREENSHOT-FOLDER EMULATOR...
#   DEMO-FOLDER holds game/ (the originals) and voiced-full/.
set -eu
exe=$1
demo=$2
shots=$3
shift 3
. "$(dirname "$0")/../e2e-lib.sh"
use_emulator "$@"
window_tools
game="$tmp/Игры & 100% моды/game"
mkdir -p "$game"
cp "$demo"/game/* "$game/"
cp "$exe" "$tmp/rusifikator.exe"
hold_install "$tmp"

forget_dialog_folder
open_window "$game" "$tmp/rusifikator.exe"
installer=$window_pid

echo "choose MTGrimsail.exe"
click "$main" $at_browse
choose_first_file
sleep 0.5

# Alt+F4, then a click on every zone but the corner and one on the corner.
every_zone() {
    set -- $at_browse $at_uninstaller $at_actors $at_install $at_corner
    xdotool key alt+F4 sleep 0.05 \
        mousemove $((ox + $1)) $((oy + $2)) sleep 0.05 click 1 sleep 0.05 \
        mousemove $((ox + $3)) $((oy + $4)) sleep 0.05 click 1 sleep 0.05 \
        mousemove $((ox + $5)) $((oy + $6)) sleep 0.05 click 1 sleep 0.05 \
        mousemove $((ox + $7)) $((oy + $8)) sleep 0.05 click 1 sleep 0.05 \
        mousemove $((ox + $9)) $((oy + ${10})) sleep 0.05 click 1
}

echo "install, then Alt+F4 and a click on every zone while it runs"
# One burst right after the press, on the window's queue behind it; then, with the
# install at its hold, once more.
origin "$main"
set -- $at_install
xdotool mousemove --sync $((ox + $1)) $((oy + $2)) sleep 0.2 click 1 sleep 0.1
every_zone
install_held "$tmp"
every_zone
sleep 1
shot clicked-while-busy
if find_window '^Готово$' 0 >/dev/null; then
    fail "the install ended before the clicks were done: it proves nothing"
fi
kill -0 "$installer" 2>/dev/null || fail "Alt+F4 ended the installer during the install"
if find_window "$dialog_title" 1 >/dev/null; then fail "a file dialog opened during the install"; fi
if find_window '^Ошибка$' 0 >/dev/null; then fail "an error box during the install"; fi
find_window "$main_title" 0 >/dev/null || fail "the window is gone"
release_install "$tmp"

box=$(find_window '^Готово$' 120) || fail "no 'Готово' box"
shot install-done
close_box "$box" '^Готово$' || fail "the 'Готово' box stays open"
sleep 1
shot finished-card
if find_window '^Ошибка$' 1 >/dev/null; then fail "a second install ran after the first"; fi
same_files "$demo/voiced-full" "$game" || fail "$differs is not the full variant"
[ -f "$game/ZELTO_backup/uninstall.json" ] || fail "no backup set"
[ -f "$game/Удалить русификацию.exe" ] || fail "no uninstaller copy"
# The options as they were when the install started: the uninstaller on, the
# actors-only variant off.
[ "$(count_pixels "$main" $uninstaller_toggle gold)" -gt 200 ] || fail "the uninstaller toggle was switched off"
[ "$(count_pixels "$main" $actors_toggle gold)" -lt 20 ] || fail "the actors toggle was switched on"

keys_over "$main" alt+F4
process_gone "$installer" 15 || fail "the installer does not end on Alt+F4 once idle"
echo ok
