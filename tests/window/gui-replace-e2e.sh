#!/bin/sh
# The replace in the window, as a player meets it: the actors' variant installed
# with its set from the command line, then the window's install of the full
# variant finds our own other variant and asks «Установлена другая версия
# русификации…» once, before any change. «Нет» changes nothing and leaves the
# refusal in the status line; «Да» restores from the set, removes it and installs
# the full variant with a new set, ending with the "Готово" box. The new set then
# restores the originals. Keeps a screenshot of every step.
# Usage: gui-replace-e2e.sh EXECUTABLE PATCHDATA-TOOL SCREENSHOT-FOLDER EMULATOR...
set -eu
exe=$1
tool=$2
shots=$3
shift 3
. "$(dirname "$0")/../e2e-lib.sh"
use_emulator "$@"
window_tools
root="$tmp/Игры & 100% моды"
game="$root/game"
question='^Замена русификации$'

program "$tool" demo --out "$root" >/dev/null
cp -r "$game" "$tmp/original"
mkdir "$tmp/dist"
cp "$exe" "$tmp/dist/rusifikator.exe"

echo "the actors' variant with its set, from the command line"
run program "$tmp/dist/rusifikator.exe" --install "$game/MTGrimsail.exe" --uninstaller --actors-only
[ "$code" -eq 0 ] || fail "the actors' install failed: $(tail -n 1 "$tmp/out")"
same_files "$root/voiced-actors" "$game" || fail "the archives are not the actors' variant"
cp -r "$game" "$tmp/actors"

echo "start the installer in the game's folder and choose MTGrimsail.exe"
forget_dialog_folder
open_window "$game" "$tmp/dist/rusifikator.exe"
installer=$window_pid
click "$main" $at_browse
dialog=$(find_window "$dialog_title" 30) || fail "no file dialog"
sleep 1
shot dialog
# The folder ZELTO_backup stands first in the list, MTGrimsail.exe second.
eval "$(xdotool getwindowgeometry --shell "$dialog")"
xdotool mousemove --sync $((X + 150)) $((Y + 61))
sleep 0.3
xdotool click --repeat 2 --delay 80 1
window_gone "$dialog_title" 15 || fail "the file dialog stays open"
sleep 0.5

echo "install the full variant: the question, answered «Нет»"
click "$main" $at_install
box=$(find_window "$question" 120) || fail "no question before the replace"
sleep 0.5
shot question
# «Да» is the box's first button and has the focus; Tab moves it to «Нет».
keys_over "$box" Tab Return
window_gone "$question" 10 || fail "the question stays open after «Нет»"
sleep 1
shot answered-no
[ "$(count_pixels "$main" $status_line red)" -gt 20 ] || fail "no red status line after «Нет»"
if find_window '^Ошибка$' 1 >/dev/null; then fail "an error box after «Нет»"; fi
same_files "$tmp/actors" "$game" || fail "«Нет» changed the game"

echo "install again: the question, answered «Да»"
click "$main" $at_install
box=$(find_window "$question" 120) || fail "no question on the second install"
keys_over "$box" Return
box=$(find_window '^Готово$' 120) || fail "no 'Готово' box after the replace"
sleep 0.5
shot replace-done
close_box "$box" '^Готово$' || fail "the 'Готово' box stays open"
sleep 0.5
shot finished-card
[ "$(count_pixels "$main" $status_line green)" -gt 20 ] || fail "no green status line"
same_files "$root/voiced-full" "$game" || fail "the archives are not the full variant"
[ -f "$game/ZELTO_backup/uninstall.json" ] || fail "no new backup set"
[ -f "$game/Удалить русификацию.exe" ] || fail "no uninstaller copy beside the game"
keys_over "$main" alt+F4
process_gone "$installer" 15 || fail "the installer does not end on Alt+F4"

echo "the new set restores the originals"
run program "$tmp/dist/rusifikator.exe" --uninstall "$game/ZELTO_backup"
[ "$code" -eq 0 ] || fail "the restore failed: $(tail -n 1 "$tmp/out")"
same_files "$tmp/original" "$game" || fail "the archives are not the originals"
echo ok
