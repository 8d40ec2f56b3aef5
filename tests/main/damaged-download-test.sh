#!/bin/sh
# A damaged download, end to end: one byte of the real executable's embedded
# store flipped (in a payload, then in the manifest) makes the install, with or
# without the uninstaller, and the check refuse with the damaged-installer
# sentence before anything in the game folder changes.
# Usage: damaged-download-test.sh EXECUTABLE PATCHDATA-TOOL PATCHDATA-DIR [EMULATOR...]
set -eu
exe=$1
tool=$2
data=$3
shift 3
. "$(dirname "$0")/../e2e-lib.sh"
use_emulator "$@"

program "$tool" demo --out "$tmp/demo" >/dev/null
game="$tmp/demo/game"
cp -r "$game" "$tmp/original"
od -An -tx1 -v "$exe" | tr -d ' \n' >"$tmp/exe.hex"

# The byte offset in the executable of the middle of store file $1, found by 32 of
# its bytes (the store embeds each file as it is).
offset_of() {
    size=$(wc -c <"$1")
    middle=$((size / 2 - 16))
    [ "$middle" -ge 0 ] || middle=0
    needle=$(od -An -tx1 -v -j "$middle" -N 32 "$1" | tr -d ' \n')
    awk -v needle="$needle" -v middle="$middle" '{
        at = index($0, needle)
        if (at == 0 || (at - 1) % 2 != 0) exit 1
        print (at - 1) / 2 + 16
    }' "$tmp/exe.hex"
}

# Writes a copy of the executable with the byte at offset $1 flipped to $2.
damaged_copy() {
    cp "$exe" "$2"
    byte=$(od -An -tu1 -j "$1" -N 1 "$exe" | tr -d ' ')
    printf "$(printf '\\%03o' $(( byte ^ 1 )))" | dd of="$2" bs=1 seek="$1" conv=notrunc 2>/dev/null
    chmod +x "$2"
}

for file in full_DataPC_sound_eng.vpak.patch manifest.json; do
    at=$(offset_of "$data/$file") || fail "$file not found in the executable"
    copy="$tmp/rusifikator-$file"
    case $exe in *.exe) copy="$copy.exe" ;; esac
    damaged_copy "$at" "$copy"
    sentence="ОШИБКА: русификатор повреждён ($file) — скачайте его заново
"
    # The payloads are checked beside the pass over the archives, which its
    # progress line announces; the manifest before anything.
    shown=""
    [ "$file" = manifest.json ] || shown="[  3%] Проверка файлов игры
"
    for switches in "" "--uninstaller"; do
        echo "$file damaged: install $switches"
        run program "$copy" --install "$game/MTGrimsail.exe" $switches
        [ "$code" -eq 1 ] || fail "$file: exit $code"
        expect_output "$shown$sentence" "$file: install $switches"
        diff -r "$tmp/original" "$game" >/dev/null || fail "$file: the game folder changed"
    done
    echo "$file damaged: check"
    run program "$copy" --check "$game/MTGrimsail.exe"
    [ "$code" -eq 1 ] || fail "$file: check exit $code"
    expect_output "$sentence" "$file: check"
done

echo "the undamaged executable installs"
run program "$exe" --install "$game/MTGrimsail.exe"
[ "$code" -eq 0 ] || { cat "$tmp/out"; fail "install exit $code"; }
echo "ok"
