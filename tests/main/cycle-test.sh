#!/bin/sh
# The whole job with the real executable, from a game folder whose path holds
# blanks, Cyrillic letters, & and % (also around a variable's name, and as the
# self-removal loop's variable, %i and %%i): install with the uninstaller copy, restore
# through that copy, which then removes itself; and the exact output of failures.
# Usage: cycle-test.sh EXECUTABLE PATCHDATA-TOOL [EMULATOR...]
set -eu
exe=$1
tool=$2
shift 2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# %OS% is a variable of every Windows environment: were the path ever expanded by the
# command processor, the self-removal would aim at another file; were "%i" taken
# for the loop's variable, it would aim at "...1 Marrowtide", "...2 Marrowtide" and
# so on, never at the copy itself.
root="$tmp/Игры & 100% %OS% !OS! Моды %i %%i Marrowtide"
game="$root/game"
fail() { echo "FAIL: $*"; exit 1; }
run() { "$@" >"$tmp/out" 2>"$tmp/err" && code=0 || code=$?; }
expect_output() {
    printf '%s' "$1" >"$tmp/expected"
    cmp -s "$tmp/expected" "$tmp/out" || { echo "expected:"; cat "$tmp/expected"; echo "got:"; cat "$tmp/out"; fail "$2"; }
}

# The self-removal's timing needs a quiet prefix: under Wine, wait until the
# programs of earlier tests are gone (this test runs alone).
if [ $# -gt 0 ]; then
    WINEPREFIX="${WINEPREFIX:-${HOME:-/tmp}/.cache/rusifikator-wine}" timeout 30 wineserver -w 2>/dev/null || true
fi
"$@" "$tool" demo --out "$root" >/dev/null
cp -r "$game" "$tmp/original"

# Every line ends in "\n" alone.
check_lines() {
    if grep -q "$(printf '\r')" "$tmp/out"; then fail "carriage return in output"; fi
    [ -z "$(tail -c 1 "$tmp/out")" ] || fail "output does not end in a line break"
}

echo "install --uninstaller --actors-only"
run "$@" "$exe" --install "$game/MTGrimsail.exe" --uninstaller --actors-only
cat "$tmp/out"
[ $code -eq 0 ] || fail "install exit $code"
check_lines
[ "$(head -n 1 "$tmp/out")" = "[  3%] Проверка файлов игры" ] || fail "first line"
[ "$(tail -n 2 "$tmp/out" | head -n 1)" = "[100%] Готово" ] || fail "last progress line"
[ "$(tail -n 1 "$tmp/out")" = "OK установлено" ] || fail "success line"
if grep -v -E '^(\[[ 0-9]{2}[0-9]%\] .+|OK установлено)$' "$tmp/out"; then fail "unexpected line"; fi
for f in "$root/voiced-actors"/*.vpak; do
    cmp -s "$f" "$game/$(basename "$f")" || fail "not the actors variant: $(basename "$f")"
done
[ -f "$game/ZELTO_backup/uninstall.json" ] || fail "no backup record"
uninstaller="$game/Удалить русификацию.exe"
cmp -s "$exe" "$uninstaller" || fail "uninstaller copy differs from the executable"

echo "install again: already installed"
run "$@" "$exe" --install "$game/MTGrimsail.exe" --actors-only
[ $code -eq 1 ] || fail "second install exit $code"
expect_output "[  3%] Проверка файлов игры
ОШИБКА: русификация уже установлена
" "already installed"

echo "restore through the uninstaller copy"
run "$@" "$uninstaller" --uninstall "$game/ZELTO_backup" --selfdelete
cat "$tmp/out"
[ $code -eq 0 ] || fail "restore exit $code"
check_lines
[ "$(tail -n 1 "$tmp/out")" = "OK восстановлено" ] || fail "restore success line"
for f in "$tmp/original"/*; do
    cmp -s "$f" "$game/$(basename "$f")" || fail "not the original: $(basename "$f")"
done
[ ! -e "$game/ZELTO_backup" ] || fail "backup folder left behind"
waited=0
while [ -e "$uninstaller" ]; do
    [ $waited -lt 35 ] || fail "the uninstaller copy is still there after 35 s"
    sleep 1
    waited=$((waited + 1))
done
echo "uninstaller gone after ${waited} s"

echo "failures"
run "$@" "$exe" --install "$tmp/MTGrimsail.exe"
[ $code -eq 1 ] || fail "install without marker exit $code"
expect_output "ОШИБКА: рядом с exe нет DataPC_boot_sound_eng.vpak
" "install without marker"

run "$@" "$exe" --uninstall "$tmp/nothing here"
[ $code -eq 1 ] || fail "restore without record exit $code"
check_lines
[ "$(wc -l <"$tmp/out")" -eq 1 ] || fail "restore failure prints one line"
grep -q '^ОШИБКА: нет данных для восстановления: open .*nothing here' "$tmp/out" || fail "restore failure: $(cat "$tmp/out")"

run "$@" "$exe" --install
[ $code -eq 1 ] || fail "install without path exit $code"
expect_output "ОШИБКА: не указан путь к MTGrimsail.exe
" "install without path"
[ ! -s "$tmp/err" ] || fail "something went to standard error: $(cat "$tmp/err")"
echo ok
