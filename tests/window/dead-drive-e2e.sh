#!/bin/sh
# Closing never waits for a drive that hardly answers. Under Wine, in a prefix of
# its own (its registry is the test's alone), Steam's folder with its many game
# folders lies on a file system whose every access takes 20 s (rus-deaddrive,
# FUSE), as on an offline share or a sleeping network drive: a whole search
# through it takes many minutes. The install card's window, whose search for the
# game waits on that drive, is closed with Alt+F4: it leaves the screen at once,
# and its process ends once the one access under way returns (on Windows the
# system ends the thread inside it; Wine can end it only after). The uninstaller
# copy of a command-line install then restores from its window, whose process
# ends as soon as its box is closed, and the copy removes itself.
# Usage: dead-drive-e2e.sh EXECUTABLE PATCHDATA-TOOL DEAD-DRIVE HOLDER SCREENSHOT-FOLDER EMULATOR...
# EXECUTABLE has the test holds (window/HoldFiles.cpp), so that the script waits
# for the copy's remover to end (through HOLDER, platform/Holder.cpp).
set -eu
exe=$1
tool=$2
deaddrive=$3
holder=$4
shots=$5
shift 5
. "$(dirname "$0")/../e2e-lib.sh"
use_emulator "$@"
window_tools
[ -c /dev/fuse ] || { echo "no /dev/fuse here: skipped"; exit 77; }

export WINEPREFIX="$tmp/prefix"
prefix=""
drive="$tmp/offline share"
log="$tmp/drive-accesses"
mkdir -p "$drive"
access_seconds=20
"$deaddrive" "$log" "$drive" $access_seconds 2>"$tmp/drive-errors" &
drive_pid=$!
# The drive ends first, so that whatever still waits on it returns, and is
# unmounted before the scratch folder goes; then the prefix's programs end.
on_exit 'kill -TERM $drive_pid 2>/dev/null || true
process_gone $drive_pid 10 || kill -KILL $drive_pid 2>/dev/null || true
fusermount3 -u -z "$drive" 2>/dev/null || true
[ -z "$prefix" ] || end_prefix_programs'
deadline=$(($(date +%s) + 20))
until grep -q '^deaddrive ' /proc/mounts; do
    # A system that lets no FUSE file system mount (a container without the right)
    # cannot run the test; a drive that runs but never mounts is a failure.
    kill -0 $drive_pid 2>/dev/null || { cat "$tmp/drive-errors"; echo "no FUSE mount here: skipped"; exit 77; }
    [ "$(date +%s)" -lt $deadline ] || { cat "$tmp/drive-errors"; fail "the dead drive does not mount"; }
    sleep 0.2
done

win() { printf 'Z:%s' "$1" | tr '/' '\\'; }
prefix="$WINEPREFIX"
program "$tool" demo --out "$tmp/demo" >/dev/null
game="$tmp/demo/game"
cp -r "$game" "$tmp/original"
cp "$exe" "$tmp/rusifikator.exe"
# Steam's folder, as Steam writes it, on the drive that does not answer.
program reg add 'HKCU\Software\Valve\Steam' /v SteamPath /t REG_SZ \
    /d "$(win "$drive/Steam" | tr '\\' '/' | tr 'A-Z' 'a-z')" /f >/dev/null 2>&1
[ ! -s "$log" ] || fail "the drive was reached before the window opened"

echo "Alt+F4 while the search for the game waits on the drive"
open_window "$tmp" "$tmp/rusifikator.exe"
deadline=$(($(date +%s) + 60))
until [ -s "$log" ]; do
    [ "$(date +%s)" -lt $deadline ] || fail "the search never reached Steam's folder"
    sleep 0.2
done
sleep 0.5
shot search-waiting
keys_over "$main" alt+F4
closed=$(date +%s)
window_gone "$main_title" 5 || fail "the window stays on the screen after Alt+F4"
shot closed
process_gone "$window_pid" $((access_seconds + 10)) ||
    fail "the process waits for the search after its window has closed"
echo "the window went at once, the process $(($(date +%s) - closed)) s after Alt+F4; the drive was asked $(wc -l <"$log") times"

echo "install from the command line, restore from the uninstaller copy's window"
run program "$tmp/rusifikator.exe" --install "$game/MTGrimsail.exe" --uninstaller
[ $code -eq 0 ] || { cat "$tmp/out"; fail "install exit $code"; }
uninstaller="$game/Удалить русификацию.exe"
[ -f "$uninstaller" ] || fail "no uninstaller copy"
tell_remover "$game"
open_window "$game" "$uninstaller"
sleep 0.5
shot restore-card
click "$main" $at_restore
box=$(find_window '^Готово$' 120) || fail "no 'Готово' box after the restore"
shot restore-done
close_box "$box" '^Готово$' || fail "the 'Готово' box stays open"
process_gone "$window_pid" 10 || fail "the uninstaller's process stays after its box"
shot restore-closed
same_files "$tmp/original" "$game" || fail "not the original: $differs"
[ ! -e "$game/ZELTO_backup" ] || fail "backup folder left behind"
remover_ended "$game" "$holder"
[ ! -e "$uninstaller" ] || fail "the uninstaller copy is still there after its remover ended"
echo ok
