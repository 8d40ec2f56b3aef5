#!/bin/sh
# The installer as a screen reader sees and drives it: the test executable (with
# the tenth-scale demo game's patch data; its install holds after its first
# progress report until the test removes install.hold beside it) in a virtual X
# display, and reader-probe, another process that takes
# the window's accessible object through oleacc as NVDA or Narrator would. The
# probe reads every child on the install card, the busy card, the finished card
# and the restore card, and presses "Обзор…", the two options, the install button
# and the restore button through their default actions; while the file dialog
# and while the final box are open, every control reads unavailable and no press
# goes through. The test checks what the probe reads, the screen and the game
# folder. Only the file dialog's own choice
# is made with the pointer. Keeps each listing and a screenshot of every step.
# Usage: reader-e2e.sh EXECUTABLE PROBE DEMO-FOLDER SCREENSHOT-FOLDER EMULATOR...
#   DEMO-FOLDER holds game/ (the originals) and voiced-full/.
set -eu
exe=$1
probe=$2
demo=$3
shots=$4
shift 4
. "$(dirname "$0")/../e2e-lib.sh"
use_emulator "$@"
window_tools
# The event listener hooks every process of the prefix: none of this test's
# programs may outlive it and slow the programs of the tests after it. The test
# runs alone, so every program of the prefix is this test's.
on_exit end_prefix_programs
game="$tmp/Игры & 100% моды/game"
mkdir -p "$game"
cp "$demo"/game/* "$game/"
cp "$exe" "$tmp/rusifikator.exe"
cp "$probe" "$tmp/reader-probe.exe"
hold_install "$tmp"

# Lists the children into the screenshot folder as $1.txt and into $tmp/list.
listing=0
list() {
    listing=$((listing + 1))
    program "$tmp/reader-probe.exe" list >"$tmp/list" 2>/dev/null || {
        cat "$tmp/list"
        fail "the probe cannot read the window ($1)"
    }
    cp "$tmp/list" "$shots/$(printf 'list-%02d' $listing)-$1.txt"
}
# Fails unless the last listing holds line $1 exactly.
expect() {
    grep -qxF -- "$1" "$tmp/list" || { cat "$tmp/list"; fail "no line: $1"; }
}
press() {
    program "$tmp/reader-probe.exe" press "$1" 2>/dev/null | tr -d '\r'
}

forget_dialog_folder
open_window "$game" "$tmp/rusifikator.exe"
installer=$window_pid
sleep 0.5
pointer_away "$main"
sleep 0.3

echo "the install card, as it opens"
list install-card
expect "client «Русификатор 4.0 — Marrowtide Grimsail Everdusk»"
expect "1 text «Путь к игре» [read-only] at 96,254 444x44 — «Укажите MTGrimsail.exe в папке игры…»"
expect "2 push button «Обзор…» [normal] action «Нажать» at 554,254 110x44"
expect "3 check box «Создать анинсталлер» [checked] action «Выключить» at 96,322 560x46 — «рядом с игрой появится «Удалить русификацию.exe»»"
expect "4 check box «Только голоса актёров 2013» [normal] action «Включить» at 96,374 560x46 — «без нейроозвучки — недостающие реплики останутся английскими»"
expect "5 push button «УСТАНОВИТЬ РУСИФИКАЦИЮ» [normal] action «Нажать» at 190,424 380x54"
expect "6 static text «» [invisible, read-only] at 72,514 616x24"
expect "7 progress bar «Ход работы» [invisible, read-only] at 200,541 420x20"

echo "the install button without a path"
press 5 | grep -q ': 0x00000000' || fail "the install button refuses the press"
sleep 0.5
list no-path
expect "6 static text «Сначала укажите MTGrimsail.exe» [read-only] at 72,514 616x24"
shot no-path
[ "$(count_pixels "$main" $status_line red)" -gt 20 ] || fail "no red status line"

echo "«Обзор…» opens the file dialog; nothing is pressed while it is open"
press 2 | grep -q ': 0x00000000' || fail "the browse button refuses the press"
find_window "$dialog_title" 30 >/dev/null || fail "no file dialog"
sleep 1
list dialog-open
expect "2 push button «Обзор…» [unavailable] action «Нажать» at 554,254 110x44"
expect "3 check box «Создать анинсталлер» [checked, unavailable] action «Выключить» at 96,322 560x46 — «рядом с игрой появится «Удалить русификацию.exe»»"
expect "4 check box «Только голоса актёров 2013» [unavailable] action «Включить» at 96,374 560x46 — «без нейроозвучки — недостающие реплики останутся английскими»"
expect "5 push button «УСТАНОВИТЬ РУСИФИКАЦИЮ» [unavailable] action «Нажать» at 190,424 380x54"
for child in 2 3 4 5; do
    if press $child | grep -q ': 0x00000000'; then fail "child $child took a press under the file dialog"; fi
done
sleep 1
[ "$(xdotool search --onlyvisible --name "$dialog_title" | wc -l)" -eq 1 ] || fail "a second file dialog opened"
if find_window '^(Готово|Ошибка)$' 0 >/dev/null; then fail "an operation ran under the file dialog"; fi
list dialog-pressed
expect "3 check box «Создать анинсталлер» [checked, unavailable] action «Выключить» at 96,322 560x46 — «рядом с игрой появится «Удалить русификацию.exe»»"
expect "6 static text «Сначала укажите MTGrimsail.exe» [read-only] at 72,514 616x24"
choose_first_file dialog
pointer_away "$main"
sleep 0.5
list path-chosen
grep -q '^1 text «Путь к игре» value «.*MTGrimsail.exe» \[read-only\]' "$tmp/list" || { cat "$tmp/list"; fail "no path"; }
expect "6 static text «» [invisible, read-only] at 72,514 616x24"

echo "the options through their default actions"
press 4 >/dev/null || fail "the actors option refuses the press"
press 3 >/dev/null || fail "the uninstaller option refuses the press"
sleep 0.5
list options-flipped
expect "3 check box «Создать анинсталлер» [normal] action «Включить» at 96,322 560x46 — «рядом с игрой появится «Удалить русификацию.exe»»"
expect "4 check box «Только голоса актёров 2013» [checked] action «Выключить» at 96,374 560x46 — «без нейроозвучки — недостающие реплики останутся английскими»"
shot options-flipped
[ "$(count_pixels "$main" $uninstaller_toggle gold)" -lt 20 ] || fail "the uninstaller toggle still shows on"
[ "$(count_pixels "$main" $actors_toggle gold)" -gt 200 ] || fail "the actors toggle does not show on"
press 4 >/dev/null || fail "the actors option refuses the second press"
press 3 >/dev/null || fail "the uninstaller option refuses the second press"
sleep 0.5
list options-back
expect "3 check box «Создать анинсталлер» [checked] action «Выключить» at 96,322 560x46 — «рядом с игрой появится «Удалить русификацию.exe»»"
expect "4 check box «Только голоса актёров 2013» [normal] action «Включить» at 96,374 560x46 — «без нейроозвучки — недостающие реплики останутся английскими»"

echo "install, read and press while it runs"
# What a reader hears meanwhile: the events that the window raises.
program "$tmp/reader-probe.exe" listen 60 >"$tmp/events" 2>/dev/null &
pids="$pids $!"
listener=$!
deadline=$(($(date +%s) + 30))
until grep -q listening "$tmp/events" 2>/dev/null; do
    [ "$(date +%s)" -lt $deadline ] || fail "the listener does not start"
    sleep 0.2
done
press 5 | grep -q ': 0x00000000' || fail "the install button refuses the press"
install_held "$tmp"
sleep 0.5
if find_window '^Готово$' 0 >/dev/null; then fail "the install ended before it was read: it proves nothing"; fi
list busy-card
shot busy-card
expect "2 push button «Обзор…» [unavailable] action «Нажать» at 554,254 110x44"
expect "3 check box «Создать анинсталлер» [checked, unavailable] action «Выключить» at 96,322 560x46 — «рядом с игрой появится «Удалить русификацию.exe»»"
expect "5 push button «ПОДОЖДИТЕ…» [unavailable] action «Нажать» at 190,424 380x54"
grep -q '^6 static text «.\+» \[read-only\]' "$tmp/list" || { cat "$tmp/list"; fail "no status while busy"; }
grep -q '^7 progress bar «Ход работы» value «[0-9]\+%» \[read-only\]' "$tmp/list" || { cat "$tmp/list"; fail "no percent while busy"; }
for child in 2 3 4 5; do
    if press $child | grep -q ': 0x00000000'; then fail "child $child took a press while busy"; fi
done
if find_window "$dialog_title" 1 >/dev/null; then fail "a file dialog opened during the install"; fi
release_install "$tmp"

box=$(find_window '^Готово$' 120) || fail "no 'Готово' box"
shot install-done
echo "nothing is pressed while the final box is open"
sleep 0.5
list box-open
expect "2 push button «Обзор…» [unavailable] action «Нажать» at 554,254 110x44"
expect "5 push button «ПОДОЖДИТЕ…» [unavailable] action «Нажать» at 190,424 380x54"
for child in 2 3 4 5; do
    if press $child | grep -q ': 0x00000000'; then fail "child $child took a press under the final box"; fi
done
sleep 1
if find_window "$dialog_title" 0 >/dev/null; then fail "a file dialog opened under the final box"; fi
list box-pressed
expect "3 check box «Создать анинсталлер» [checked, unavailable] action «Выключить» at 96,322 560x46 — «рядом с игрой появится «Удалить русификацию.exe»»"
expect "6 static text «Готово! Игра полностью на русском языке. Йо-хо-хо и бутылка рома!» [read-only] at 72,514 616x24"
close_box "$box" '^Готово$' || fail "the 'Готово' box stays open"
# The finished button at once, not at the idle animation's next frame.
shot box-closed
[ "$(count_pixels "$main" 190 424 380 54 green)" -gt 20 ] || fail "the button does not show ГОТОВО once the box has closed"
sleep 0.5
list finished-card
shot finished-card
expect "5 push button «ГОТОВО» [unavailable] action «Нажать» at 190,424 380x54"
expect "6 static text «Готово! Игра полностью на русском языке. Йо-хо-хо и бутылка рома!» [read-only] at 72,514 616x24"
expect "7 progress bar «Ход работы» value «100%» [read-only] at 200,541 420x20"
expect "3 check box «Создать анинсталлер» [checked] action «Выключить» at 96,322 560x46 — «рядом с игрой появится «Удалить русификацию.exe»»"
expect "4 check box «Только голоса актёров 2013» [normal] action «Включить» at 96,374 560x46 — «без нейроозвучки — недостающие реплики останутся английскими»"
kill "$listener" 2>/dev/null || true
tr -d '\r' <"$tmp/events" >"$shots/events-install.txt"
heard() { grep -q -- "$1" "$shots/events-install.txt" || { cat "$shots/events-install.txt"; fail "not announced: $2"; }; }
heard '^5 state «ПОДОЖДИТЕ…»$' "the button became unavailable"
heard '^5 name «ПОДОЖДИТЕ…»$' "the button's new name"
heard '^6 name «Проверка файлов игры' "the status line's text while it runs"
heard '^7 value «[0-9]\+%»$' "the bar's percent"
heard '^7 value «100%»$' "the bar's end"
heard '^6 name «Готово! Игра полностью на русском языке. Йо-хо-хо и бутылка рома!»$' "the status line's success"
same_files "$demo/voiced-full" "$game" || fail "$differs is not the full variant"
[ -f "$game/ZELTO_backup/uninstall.json" ] || fail "no backup set"
uninstaller="$game/Удалить русификацию.exe"
[ -f "$uninstaller" ] || fail "no uninstaller copy"
keys_over "$main" alt+F4
process_gone "$installer" 15 || fail "the installer does not end on Alt+F4"

echo "the restore card"
open_window "$game" "$uninstaller"
restorer=$window_pid
sleep 0.5
pointer_away "$main"
sleep 0.3
list restore-card
shot restore-card
expect "1 static text «Будет восстановлен английский оригинал игры.» [read-only] at 64,272 632x28"
expect "2 static text «Резервная копия и сам анинсталлер будут удалены.» [read-only] at 64,304 632x26"
expect "3 push button «ВОССТАНОВИТЬ ОРИГИНАЛ» [normal] action «Нажать» at 190,394 380x54"
press 3 | grep -q ': 0x00000000' || fail "the restore button refuses the press"
box=$(find_window '^Готово$' 120) || fail "no 'Готово' box after the restore"
sleep 0.5
list restore-done
shot restore-done
# The operation lasts until its box is closed; then the window closes by itself.
expect "3 push button «ПОДОЖДИТЕ…» [unavailable] action «Нажать» at 190,394 380x54"
expect "4 static text «Английский оригинал восстановлен.» [read-only] at 72,514 616x24"
close_box "$box" '^Готово$' || fail "the 'Готово' box stays open"
process_gone "$restorer" 20 || fail "the restore window does not close by itself"
same_files "$demo/game" "$game" || fail "$differs is not the original"
[ ! -e "$game/ZELTO_backup" ] || fail "backup folder left behind"
echo ok
