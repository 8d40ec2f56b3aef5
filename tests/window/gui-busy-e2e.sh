#!/bin/sh
# The player's impatience while an install runs: the test executable, carrying the
# patch data of the tenth-scale demo game, in a virtual X display. Its install
# holds after its first progress report until the test removes install.hold
# beside it, so the clicks land while it runs however fast the machine is.
# Starts the install, then presses Alt+F4 and clicks every zone of the card while
# it runs: the window stays, no dialog, no option change and no second install
# follow, and the install completes once let go.
# Usage: gui-busy-e2e.sh EXECUTABLE DEMO-FOLDER SCREENSHOT-FOLDER EMULATOR...
#   DEMO-FOLDER holds game/ (the originals) and voiced-full/.
set -eu
exe=$1
demo=$2
shots=$3
shift 3
. "$(dirname "$0")/e2e-lib.sh"
tmp=$(mktemp -d)
game="$tmp/Игры & 100% моды/game"
pids=""
cleanup() {
    for p in $pids; do kill "$p" 2>/dev/null || true; done
    rm -rf "$tmp"
}
trap cleanup EXIT
rm -rf "$shots"
mkdir -p "$shots" "$game"
cp "$demo"/game/* "$game/"
cp "$exe" "$tmp/rusifikator.exe"
touch "$tmp/install.hold"

case $1 in
    */*) emulator=$(cd "$(dirname "$1")" && pwd)/$(basename "$1") ;;
    *) emulator=$1 ;;
esac
shift
"$emulator" "$@" reg delete 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\ComDlg32' /f >/dev/null 2>&1 || true
(cd "$game" && exec "$emulator" "$@" "$tmp/rusifikator.exe") &
pids="$pids $!"
installer=$!
main=$(find_window '^Русификатор 4.0 — Marrowtide Grimsail Everdusk$' 60) || fail "no main window"

echo "choose MTGrimsail.exe"
click "$main" 609 276
dialog=$(find_window '^Укажите MTGrimsail.exe$' 30) || fail "no file dialog"
sleep 1
eval "$(xdotool getwindowgeometry --shell "$dialog")"
xdotool mousemove --sync $((X + 150)) $((Y + 44))
sleep 0.3
xdotool click --repeat 2 --delay 80 1
window_gone '^Укажите MTGrimsail.exe$' 15 || fail "the file dialog stays open"
sleep 0.5

echo "install, then Alt+F4 and a click on every zone while it runs"
# One burst right after the press, so that it lands while the install runs and
# before its box (which disables the window) appears.
origin "$main"
xdotool mousemove --sync $((ox + 380)) $((oy + 451)) sleep 0.2 click 1 sleep 0.1 \
    key alt+F4 sleep 0.05 \
    mousemove $((ox + 609)) $((oy + 276)) sleep 0.05 click 1 sleep 0.05 \
    mousemove $((ox + 300)) $((oy + 340)) sleep 0.05 click 1 sleep 0.05 \
    mousemove $((ox + 300)) $((oy + 390)) sleep 0.05 click 1 sleep 0.05 \
    mousemove $((ox + 380)) $((oy + 451)) sleep 0.05 click 1 sleep 0.05 \
    mousemove $((ox + 20)) $((oy + 20)) sleep 0.05 click 1
# The install reaches its hold and waits there: once more on every zone, now
# certainly while it runs.
deadline=$(($(date +%s) + 60))
until [ -e "$tmp/install.held" ]; do
    [ "$(date +%s)" -lt $deadline ] || fail "the install never reached its hold"
    sleep 0.2
done
xdotool key alt+F4 sleep 0.05 \
    mousemove $((ox + 609)) $((oy + 276)) sleep 0.05 click 1 sleep 0.05 \
    mousemove $((ox + 300)) $((oy + 340)) sleep 0.05 click 1 sleep 0.05 \
    mousemove $((ox + 300)) $((oy + 390)) sleep 0.05 click 1 sleep 0.05 \
    mousemove $((ox + 380)) $((oy + 451)) sleep 0.05 click 1 sleep 0.05 \
    mousemove $((ox + 20)) $((oy + 20)) sleep 0.05 click 1
sleep 1
shot clicked-while-busy
if find_window '^Готово$' 0 >/dev/null; then
    fail "the install ended before the clicks were done: it proves nothing"
fi
kill -0 "$installer" 2>/dev/null || fail "Alt+F4 ended the installer during the install"
if find_window '^Укажите MTGrimsail.exe$' 1 >/dev/null; then fail "a file dialog opened during the install"; fi
if find_window '^Ошибка$' 0 >/dev/null; then fail "an error box during the install"; fi
find_window '^Русификатор 4.0 — Marrowtide Grimsail Everdusk$' 0 >/dev/null || fail "the window is gone"
rm -f "$tmp/install.hold"

box=$(find_window '^Готово$' 120) || fail "no 'Готово' box"
shot install-done
close_box "$box" '^Готово$' || fail "the 'Готово' box stays open"
sleep 1
shot finished-card
if find_window '^Ошибка$' 1 >/dev/null; then fail "a second install ran after the first"; fi
for f in "$demo"/voiced-full/*.vpak; do
    cmp -s "$f" "$game/$(basename "$f")" || fail "$(basename "$f") is not the full variant"
done
[ -f "$game/ZELTO_backup/uninstall.json" ] || fail "no backup set"
[ -f "$game/Удалить русификацию.exe" ] || fail "no uninstaller copy"
# The options as they were when the install started: the uninstaller on, the
# actors-only variant off.
[ "$(count_pixels "$main" 96 324 46 26 gold)" -gt 200 ] || fail "the uninstaller toggle was switched off"
[ "$(count_pixels "$main" 96 376 46 26 gold)" -lt 20 ] || fail "the actors toggle was switched on"

keys_over "$main" alt+F4
process_gone "$installer" 15 || fail "the installer does not end on Alt+F4 once idle"
echo ok
