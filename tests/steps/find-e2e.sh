#!/bin/sh
# "--find" with the real executable over store libraries laid out by the test.
# Linux: a home folder of its own with the Steam folders of a Proton player.
# Windows (under Wine): a Wine prefix of its own, made here and removed after, so
# that the registry keys it adds are seen by no other test: Steam from HKCU and
# HKLM, its libraries from libraryfolders.vdf (one on a path with Cyrillic letters
# and "&", one listed but missing, the game in the second), a GOG key and an Epic
# manifest, and the GOG folder once more through a link. Checks the exact lines
# and the exit codes; on Linux also that a libraryfolders.vdf that is a pipe or a
# link to /dev/zero neither holds up nor fills the search.
# Usage: find-e2e.sh EXECUTABLE [EMULATOR...]
set -eu
exe=$1
shift
. "$(dirname "$0")/../e2e-lib.sh"
use_emulator "$@"
prefix=""
# The test's own prefix: its server ends before its folder goes.
on_exit '[ -z "$prefix" ] || end_prefix_programs'
expect() {
    expect_output "$2" "$3"
    [ "$code" -eq "$1" ] || fail "$3: exit $code, expected $1"
}
game() {
    mkdir -p "$1"
    printf 'exe' >"$1/MTGrimsail.exe"
    printf 'marker' >"$1/DataPC_boot_sound_eng.vpak"
}
# A quoted libraryfolders.vdf text, backslashes escaped as Steam writes them.
vdf_text() {
    printf '"libraryfolders"\n{\n'
    i=0
    for listed in "$@"; do
        printf '\t"%d"\n\t{\n\t\t"path"\t\t"%s"\n\t\t"label"\t\t""\n\t}\n' $i "$(printf '%s' "$listed" | sed 's/\\/\\\\/g')"
        i=$((i + 1))
    done
    printf '}\n'
}
root="$tmp/Игры & 100% Co"

if [ -z "$emulator" ]; then
    home="$tmp/home"
    mkdir -p "$home"
    export HOME="$home"

    echo "no Steam at all"
    run "$exe" --find
    expect 1 "игра не найдена
" "empty home"

    echo "Proton libraries: the game in the second, one listed but missing"
    steam="$home/.local/share/Steam"
    mkdir -p "$steam/steamapps/common/Other" "$home/.steam"
    ln -s "$steam" "$home/.steam/steam"
    library="$root/SteamLibrary"
    game "$library/steamapps/common/Marrowtide Grimsail Everdusk"
    vdf_text "$steam" "$tmp/unplugged" "$library" >"$steam/steamapps/libraryfolders.vdf"
    run "$exe" --find
    expect 0 "$library/steamapps/common/Marrowtide Grimsail Everdusk/MTGrimsail.exe
" "second library"

    echo "a copy in the Steam folder itself comes first"
    game "$steam/steamapps/common/MTG"
    run "$exe" --find
    expect 0 "$home/.steam/steam/steamapps/common/MTG/MTGrimsail.exe
$library/steamapps/common/Marrowtide Grimsail Everdusk/MTGrimsail.exe
" "two copies"

    echo "a file with a byte order mark, a library in SteamApps/common as older Steam wrote"
    old="$root/Old library"
    game "$old/SteamApps/common/MTG"
    { printf '\357\273\277'; vdf_text "$steam" "$old"; } >"$steam/steamapps/libraryfolders.vdf"
    run "$exe" --find
    expect 0 "$home/.steam/steam/steamapps/common/MTG/MTGrimsail.exe
$old/SteamApps/common/MTG/MTGrimsail.exe
" "byte order mark and SteamApps"

    # Each would hang or fill memory if read: the search passes them over in time.
    for what in pipe zero; do
        echo "libraryfolders.vdf as a $what"
        rm "$steam/steamapps/libraryfolders.vdf"
        if [ $what = pipe ]; then mkfifo "$steam/steamapps/libraryfolders.vdf"; else ln -s /dev/zero "$steam/steamapps/libraryfolders.vdf"; fi
        run timeout 60 "$exe" --find
        expect 0 "$home/.steam/steam/steamapps/common/MTG/MTGrimsail.exe
" "vdf as a $what"
    done
    echo ok
    exit 0
fi

# Windows under Wine: a fresh prefix; Z: is the Unix root there.
prefix="$tmp/prefix"
export WINEPREFIX="$prefix"
win() { printf 'Z:%s' "$1" | tr '/' '\\'; }

echo "a fresh prefix: no store at all"
run program "$exe" --find
expect 1 "игра не найдена
" "no store"

steam="$root/Steam"
library="$root/SteamLibrary"
gog="$root/GOG Games/Marrowtide"
epic="$root/Epic Games/Marrowtide"
mkdir -p "$steam/steamapps/common/Other Game"
game "$steam/steamapps/common/Half copied"
rm "$steam/steamapps/common/Half copied/DataPC_boot_sound_eng.vpak"
game "$library/steamapps/common/Marrowtide Grimsail Everdusk"
game "$gog"
game "$epic"
vdf_text "$(win "$steam")" "$(win "$tmp/unplugged")" "$(win "$library")" >"$steam/steamapps/libraryfolders.vdf"
manifests="$WINEPREFIX/drive_c/ProgramData/Epic/EpicGamesLauncher/Data/Manifests"
mkdir -p "$manifests"
printf '{\n\t"FormatVersion": 0,\n\t"InstallLocation": "%s",\n\t"DisplayName": "Marrowtide"\n}\n' \
    "$(win "$epic" | sed 's/\\/\\\\/g')" >"$manifests/0123ABCD.item"
printf 'not JSON' >"$manifests/broken.item"

# Steam writes SteamPath with forward slashes in lower case; InstallPath names the
# same folder the Windows way; GOG's entry names the Epic copy again.
steam_path=$(win "$steam" | tr '\\' '/' | tr 'A-Z' 'a-z')
program reg add 'HKCU\Software\Valve\Steam' /v SteamPath /t REG_SZ /d "$steam_path" /f >/dev/null 2>&1
program reg add 'HKLM\SOFTWARE\WOW6432Node\Valve\Steam' /v InstallPath /t REG_SZ /d "$(win "$steam")" /f >/dev/null 2>&1
program reg add 'HKLM\SOFTWARE\WOW6432Node\GOG.com\Games\1207664643' /v path /t REG_SZ /d "$(win "$gog")" /f >/dev/null 2>&1
program reg add 'HKLM\SOFTWARE\WOW6432Node\GOG.com\Games\1207664644' /v path /t REG_SZ /d "$(win "$epic")\\" /f >/dev/null 2>&1
program reg add 'HKLM\SOFTWARE\WOW6432Node\GOG.com\Games\1207664645' /v path /t REG_SZ /d "$(win "$tmp/gone")" /f >/dev/null 2>&1
# The GOG folder once more through a link: another text, the same folder.
ln -s "$gog" "$root/GOG link"
program reg add 'HKLM\SOFTWARE\WOW6432Node\GOG.com\Games\1207664646' /v path /t REG_SZ /d "$(win "$root/GOG link")" /f >/dev/null 2>&1

echo "Steam, GOG and Epic"
run program "$exe" --find
expect 0 "$(win "$library/steamapps/common/Marrowtide Grimsail Everdusk/MTGrimsail.exe")
$(win "$gog/MTGrimsail.exe")
$(win "$epic/MTGrimsail.exe")
" "every store"
if grep -q "$(printf '\r')" "$tmp/out"; then fail "carriage return in output"; fi
echo ok
