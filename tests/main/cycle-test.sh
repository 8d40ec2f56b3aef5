#!/bin/sh
# The whole job with the real executable, from a game folder whose path holds
# blanks, Cyrillic letters, & and % (also around a variable's name, and as the
# self-removal loop's variable, %i and %%i): install with the uninstaller copy, restore
# through that copy, which then removes itself; and the exact output of failures.
# Usage: cycle-test.sh EXECUTABLE PATCHDATA-TOOL HOLDER|- [EMULATOR...]
# Under an emulator EXECUTABLE is the one with the test holds (window/HoldFiles.cpp),
# which tells the self-removal's remover, and HOLDER (platform/Holder.cpp) waits
# for that remover to end; elsewhere the copy is gone when the restore ends.
set -eu
exe=$1
tool=$2
holder=$3
shift 3
. "$(dirname "$0")/../e2e-lib.sh"
use_emulator "$@"
# %OS% is a variable of every Windows environment: were the path ever expanded by the
# command processor, the self-removal would aim at another file; were "%i" taken
# for the loop's variable, it would aim at "...1 Marrowtide", "...2 Marrowtide" and
# so on, never at the copy itself.
root="$tmp/Игры & 100% %OS% !OS! Моды %i %%i Marrowtide"
game="$root/game"

# The self-removal's timing needs a quiet prefix: under Wine, wait until the
# programs of earlier tests are gone (this test runs alone).
quiet_prefix
program "$tool" demo --out "$root" >/dev/null
cp -r "$game" "$tmp/original"

echo "install --uninstaller --actors-only"
run program "$exe" --install "$game/MTGrimsail.exe" --uninstaller --actors-only
cat "$tmp/out"
[ $code -eq 0 ] || fail "install exit $code"
expect_plain_lines
[ "$(head -n 1 "$tmp/out")" = "[  3%] Проверка файлов игры" ] || fail "first line"
[ "$(tail -n 2 "$tmp/out" | head -n 1)" = "[100%] Готово" ] || fail "last progress line"
[ "$(tail -n 1 "$tmp/out")" = "OK установлено" ] || fail "success line"
if grep -v -E '^(\[[ 0-9]{2}[0-9]%\] .+|OK установлено)$' "$tmp/out"; then fail "unexpected line"; fi
same_files "$root/voiced-actors" "$game" || fail "not the actors variant: $differs"
[ -f "$game/ZELTO_backup/uninstall.json" ] || fail "no backup record"
uninstaller="$game/Удалить русификацию.exe"
cmp -s "$exe" "$uninstaller" || fail "uninstaller copy differs from the executable"

echo "install again: already installed"
run program "$exe" --install "$game/MTGrimsail.exe" --actors-only
[ $code -eq 1 ] || fail "second install exit $code"
expect_output "[  3%] Проверка файлов игры
ОШИБКА: русификация уже установлена
" "already installed"

echo "restore through the uninstaller copy"
[ -z "$emulator" ] || tell_remover "$game"
run program "$uninstaller" --uninstall "$game/ZELTO_backup" --selfdelete
cat "$tmp/out"
[ $code -eq 0 ] || fail "restore exit $code"
expect_plain_lines
[ "$(tail -n 1 "$tmp/out")" = "OK восстановлено" ] || fail "restore success line"
[ -z "$emulator" ] || remover_ended "$game" "$holder"
same_files "$tmp/original" "$game" '*' || fail "not the original: $differs"
[ ! -e "$game/ZELTO_backup" ] || fail "backup folder left behind"
[ ! -e "$uninstaller" ] || fail "the uninstaller copy is still there after its remover ended"

echo "failures"
run program "$exe" --install "$tmp/MTGrimsail.exe"
[ $code -eq 1 ] || fail "install without marker exit $code"
expect_output "ОШИБКА: рядом с exe нет DataPC_boot_sound_eng.vpak
" "install without marker"

run program "$exe" --uninstall "$tmp/nothing here"
[ $code -eq 1 ] || fail "restore without record exit $code"
expect_plain_lines
[ "$(wc -l <"$tmp/out")" -eq 1 ] || fail "restore failure prints one line"
grep -q '^ОШИБКА: нет данных для восстановления: open .*nothing here' "$tmp/out" || fail "restore failure: $(cat "$tmp/out")"

run program "$exe" --install
[ $code -eq 1 ] || fail "install without path exit $code"
expect_output "ОШИБКА: не указан путь к MTGrimsail.exe
" "install without path"
[ ! -s "$tmp/err" ] || fail "something went to standard error: $(cat "$tmp/err")"
echo ok
