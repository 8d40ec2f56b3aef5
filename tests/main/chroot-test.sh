#!/bin/sh
# The static Linux program in a root of its own that holds nothing but the
# program, the game in a Steam library of the player's home, and a passwd file
# naming that home: no C library, no dynamic loader, no /proc, /dev or /tmp, and
# no environment at all. It finds the game through the passwd file (HOME is
# unset), installs it and restores it. As root through chroot; otherwise in a
# user namespace of its own (unshare -r), where the system allows one.
# Usage: chroot-test.sh EXECUTABLE PATCHDATA-TOOL
set -eu
exe=$1
tool=$2
. "$(dirname "$0")/../e2e-lib.sh"

root="$tmp/root"
home="/home/игрок & 100%"
game="$home/.steam/steam/steamapps/common/Marrowtide Grimsail Everdusk"
"$tool" demo --out "$tmp/demo" >/dev/null
mkdir -p "$root/etc" "$root$game"
cp "$exe" "$root/rusifikator"
cp -r "$tmp/demo/game/." "$root$game/"
printf 'root:x:0:0:root:%s:/bin/sh\n' "$home" >"$root/etc/passwd"

chroot=$(command -v chroot || echo /usr/sbin/chroot)
# Whether a change of root is allowed this way: in an empty root, chroot then
# fails to find the command (127) rather than to change the root (125), and
# unshare does not refuse the namespace (1).
mkdir "$tmp/empty"
allowed() { "$@" "$chroot" "$tmp/empty" /none >/dev/null 2>&1 && s=0 || s=$?; [ $s -eq 127 ]; }
if allowed env; then
    inside() { env -i "$chroot" "$root" "$@"; }
elif allowed unshare -r; then
    inside() { env -i unshare -r "$chroot" "$root" "$@"; }
else
    echo "SKIP: neither chroot (it needs root) nor a user namespace (unshare -r) is allowed here"
    exit 77
fi

echo "find, with no HOME"
run inside /rusifikator --find
[ $code -eq 0 ] || fail "find exit $code: $(cat "$tmp/out" "$tmp/err")"
expect_output "$game/MTGrimsail.exe
" "find"

echo "install"
run inside /rusifikator --install "$game/MTGrimsail.exe" --uninstaller
cat "$tmp/out"
[ $code -eq 0 ] || fail "install exit $code: $(cat "$tmp/err")"
[ "$(tail -n 1 "$tmp/out")" = "OK установлено" ] || fail "install success line"
same_files "$tmp/demo/voiced-full" "$root$game" || fail "not the full variant: $differs"
[ -f "$root$game/ZELTO_backup/uninstall.json" ] || fail "no backup record"

echo "restore"
run inside /rusifikator --uninstall "$game/ZELTO_backup"
cat "$tmp/out"
[ $code -eq 0 ] || fail "restore exit $code: $(cat "$tmp/err")"
[ "$(tail -n 1 "$tmp/out")" = "OK восстановлено" ] || fail "restore success line"
same_files "$tmp/demo/game" "$root$game" '*' || fail "not the original: $differs"
[ ! -e "$root$game/ZELTO_backup" ] || fail "backup folder left behind"
[ ! -s "$tmp/err" ] || fail "something went to standard error: $(cat "$tmp/err")"
echo ok
