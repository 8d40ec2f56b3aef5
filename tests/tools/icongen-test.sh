#!/bin/sh
# The icon generator's command line: wrong use (exit 2), a file it cannot write
# (exit 1), and the .ico and the PNG pictures it writes.
set -eu
gen=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

expectExit() {
    want=$1
    shift
    set +e
    "$gen" "$@" >/dev/null 2>"$dir/err"
    code=$?
    set -e
    [ $code -eq "$want" ] || fail "$*: exit $code, not $want"
}

expectExit 2
expectExit 2 --bmp x
expectExit 2 --ico
expectExit 1 --ico "$dir/no such folder/r.ico"
grep -q "^ОШИБКА: не удалось создать" "$dir/err" || fail "no error line: $(cat "$dir/err")"
: > "$dir/file"
expectExit 1 --png "$dir/file/pictures"

mkdir -p "$dir/папка с значком"
expectExit 0 --ico "$dir/папка с значком/r.ico" --png "$dir/png"
[ -s "$dir/папка с значком/r.ico" ] || fail "no .ico"
for size in 16 32 48 64 128 256; do
    head -c 8 "$dir/png/icon-$size.png" | od -An -tx1 | grep -q "89 50 4e 47 0d 0a 1a 0a" ||
        fail "icon-$size.png is not a PNG"
done
echo ok
