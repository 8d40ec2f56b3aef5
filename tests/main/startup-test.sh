#!/bin/sh
# The Linux executable's start without a command: usage where the window would
# open (exit 2), the refusal text for an uninstaller copy without a backup set (exit 0).
set -eu
exe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

set +e
out=$("$exe"); code=$?
set -e
[ $code -eq 2 ] || fail "no arguments: exit $code"
echo "$out" | grep -q -- '--install <путь к MTGrimsail.exe>' || fail "no usage: $out"
echo "$out" | grep -q -- 'rusifikator --find$' || fail "no --find in the usage: $out"

copy="$dir/Удалить русификацию.exe"
cp "$exe" "$copy"
set +e
out=$("$copy" --Install x); code=$?
set -e
[ $code -eq 0 ] || fail "refusal: exit $code"
[ "$(printf '%s\n' "$out" | head -n 1)" = "Данные для восстановления не найдены:" ] || fail "refusal text: $out"

mkdir -p "$dir/ZELTO_backup"
: > "$dir/ZELTO_backup/uninstall.json"
set +e
"$copy" >/dev/null; code=$?
set -e
[ $code -eq 2 ] || fail "restore mode: exit $code"
echo ok
