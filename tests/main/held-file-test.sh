#!/bin/sh
# The executable on the demo game while another program holds one of its
# archives, as a virus scanner does for a moment after a file was written or read,
# and as the running game does for as long as it runs:
#   - held until the install meets the hold and waits for it, then let go: the
#     install waits it out and succeeds (EXECUTABLE has the test holds,
#     window/HoldFiles.cpp: it stays at its first wait for a scanner until the
#     script has let the file go);
#   - held against writing for longer than the waits: the install fails before it
#     changes anything, with the advice to close the game, and the next run
#     completes;
#   - held sharing nothing for longer than the waits: the same;
#   - the installed game's whole-file archive held by the game: --check says the
#     set will not bring it back now, with the restore's reason, and the restore
#     then fails on it alone with the advice to close the game; once it is free,
#     --check says the set restores all and the restore completes.
# Usage: held-file-test.sh EXECUTABLE PATCHDATA-TOOL HOLDER [EMULATOR]
set -eu
exe=$1
tool=$2
holder=$3
shift 3
. "$(dirname "$0")/../e2e-lib.sh"
use_emulator "$@"
holder_pid=""
on_exit 'touch "$tmp/release"; [ -z "$holder_pid" ] || wait "$holder_pid" 2>/dev/null || true'
root="$tmp/Игры & 100% Marrowtide"
game="$root/game"
held="DataPC_boot_sound_eng.vpak"

program "$tool" demo --out "$root" >/dev/null
cp -r "$game" "$tmp/original"
# A copy of its own, so that its hold files lie in this test's folder.
cp "$exe" "$tmp/rusifikator.exe"
exe="$tmp/rusifikator.exe"

fresh_game() {
    rm -rf "$game"
    cp -r "$tmp/original" "$game"
}

# Starts the holder on the archive with the share mode $1 ("none" or "read") and
# returns once it holds the file.
start_hold() {
    rm -f "$tmp/ready" "$tmp/release"
    program "$holder" file "$game/$held" "$1" "$tmp/ready" "$tmp/release" &
    holder_pid=$!
    waited=0
    while [ ! -e "$tmp/ready" ]; do
        [ $waited -lt 3000 ] || fail "the holder never held the file"
        sleep 0.01
        waited=$((waited + 1))
    done
}

end_hold() {
    touch "$tmp/release"
    wait "$holder_pid" || fail "holder exit $?"
    holder_pid=""
}

install() { run program "$exe" --install "$game/MTGrimsail.exe" --uninstaller; }

unchanged() {
    same_files "$tmp/original" "$game" '*' || fail "$1: $differs changed"
    [ "$(ls "$game" | wc -l)" -eq "$(ls "$tmp/original" | wc -l)" ] || fail "$1: files left behind: $(ls "$game")"
}

installed() {
    [ $code -eq 0 ] || { cat "$tmp/out"; fail "$1: install exit $code"; }
    [ "$(tail -n 1 "$tmp/out")" = "OK установлено" ] || fail "$1: $(tail -n 1 "$tmp/out")"
    [ -f "$game/ZELTO_backup/uninstall.json" ] || fail "$1: no backup record"
    same_files "$root/voiced-full" "$game" || fail "$1: not the full variant: $differs"
}

echo "held for a moment while the install reads it"
fresh_game
touch "$tmp/scanner.hold"
start_hold none
(install; echo $code >"$tmp/code") &
install_pid=$!
file_appears "$tmp/scanner.held" 120 || fail "the install never waited for the held file"
end_hold
rm "$tmp/scanner.hold"
wait $install_pid
code=$(cat "$tmp/code")
cat "$tmp/out"
installed "short hold"

for share in read none; do
    echo "held against $( [ $share = read ] && echo writing || echo everything ) until the install ends"
    fresh_game
    start_hold $share
    before=$(date +%s%N)
    install
    took=$(( ($(date +%s%N) - before) / 1000000 ))
    end_hold
    cat "$tmp/out"
    echo "the install gave up after ${took} ms"
    [ $code -eq 1 ] || fail "held ($share): install exit $code"
    unchanged "held ($share)"
    last=$(tail -n 1 "$tmp/out")
    case $last in
        "ОШИБКА: нет доступа к $held (закройте игру): "*) ;;
        *) printf "FAIL: held (%s), not the advice to close the game: %s\n" "$share" "$last"; advice_missing=1 ;;
    esac
    echo "run again, the file free"
    install
    installed "after a long hold ($share)"
done
[ -z "${advice_missing:-}" ] || exit 1

echo "the whole-file archive held by the game: --check and the restore agree"
held="DataPC_ui_sound_eng.vpak"
start_hold read
run program "$exe" --check "$game/MTGrimsail.exe"
cat "$tmp/out"
said=$(tail -n 1 "$tmp/out")
case $said in
    "резервная копия: не вернёт $held (rename "*) ;;
    *) fail "--check while the archive is held: $said" ;;
esac
reason=${said#"резервная копия: не вернёт $held ("}
run program "$exe" --uninstall "$game/ZELTO_backup"
end_hold
cat "$tmp/out"
[ $code -eq 1 ] || fail "restore while held: exit $code"
# The restore names its folder by its full path, which under Wine carries the
# drive of the Unix root: the same file as the check's.
restore_said=$(tail -n 1 "$tmp/out" | sed 's/Z:\\/\\/g')
[ "$restore_said" = "ОШИБКА: не удалось вернуть оригинал: $held — файлы заняты другой программой: закройте игру и запустите восстановление снова ($reason" ] ||
    fail "the restore's reason is not the check's: $(tail -n 1 "$tmp/out")"
run program "$exe" --check "$game/MTGrimsail.exe"
[ "$(tail -n 1 "$tmp/out")" = "резервная копия: вернёт оригинал всех архивов" ] || fail "--check once free: $(tail -n 1 "$tmp/out")"
run program "$exe" --uninstall "$game/ZELTO_backup"
[ "$(tail -n 1 "$tmp/out")" = "OK восстановлено" ] || { cat "$tmp/out"; fail "restore once free"; }
same_files "$tmp/original" "$game" '*.vpak' || fail "not original after the restore: $differs"
echo ok
