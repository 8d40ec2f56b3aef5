#!/bin/sh
# Where the real window opens on a screen lower than the window: a virtual X
# display of 1024 x 600 of its own. Centred on that screen the window's title bar
# would lie above the top edge; it must open with the title bar on the screen
# (Wine without a window manager maps only the client area, so the title bar's
# room shows as the client's distance from the top) and still centred across.
# Usage: placement-e2e.sh EXECUTABLE SCREENSHOT-FOLDER EMULATOR...
set -eu
exe=$1
shots=$2
shift 2
if [ -z "${PLACEMENT_INNER:-}" ]; then
    PLACEMENT_INNER=1 exec xvfb-run -a -s "-screen 0 1024x600x24" sh "$0" "$exe" "$shots" "$@"
fi
. "$(dirname "$0")/../e2e-lib.sh"
use_emulator "$@"
# Wine keeps the desktop of the display it started on while any program of the
# prefix runs: wait until the last one is gone (the test runs alone), so that this
# display's size is the one the window sees.
quiet_prefix or-end
window_tools
cp "$exe" "$tmp/rusifikator.exe"
open_window "$tmp" "$tmp/rusifikator.exe"
sleep 1
shot small-screen
origin "$main"
echo "client area at $ox,$oy on a 1024 x 600 screen"
[ "$ox" -eq 132 ] || fail "not centred across: x $ox"
# Every caption is at least 18 pixels high at 96 DPI; centred, the client area
# would start 1 pixel below the screen's top.
[ "$oy" -ge 18 ] || fail "the title bar lies above the screen: client at y $oy"
echo ok
