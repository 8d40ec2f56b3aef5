# What the end-to-end scripts share. A script sources it right after its own
# arguments are taken:
#     . "$(dirname "$0")/../e2e-lib.sh"
# and gets a scratch folder $tmp, removed with everything on_exit names when the
# script ends; the programs it puts into $pids are ended first.
#
# The build's programs run through `program`, which adds the emulator that
# use_emulator took from the script's last arguments (the Windows build's
# wine-run; nothing on Linux). The scripts of the window also call window_tools
# and then drive the window through xdotool in a virtual X display; they set
# $shots, the folder for a screenshot of every step (and of a failure).

tmp=$(mktemp -d)
pids=""
exit_steps=""
step=0
# Runs the shell command $1 when the script ends, after the programs of $pids are
# ended and before $tmp goes; steps run in the order they were named.
on_exit() {
    exit_steps="$exit_steps
$1"
}
end_of_script() {
    for p in $pids; do kill "$p" 2>/dev/null || true; done
    eval "$exit_steps"
    rm -rf "$tmp"
}
trap end_of_script EXIT

fail() {
    [ -z "${shots:-}" ] || shot failure
    printf 'FAIL: %s\n' "$*"
    exit 1
}

# Runs a command with its standard output in $tmp/out, its errors in $tmp/err and
# its exit code in $code.
run() { "$@" >"$tmp/out" 2>"$tmp/err" && code=0 || code=$?; }

# Fails with $2 unless the last run printed exactly $1.
expect_output() {
    printf '%s' "$1" >"$tmp/expected"
    cmp -s "$tmp/expected" "$tmp/out" || { echo "expected:"; cat "$tmp/expected"; echo "got:"; cat "$tmp/out"; fail "$2"; }
}

# Every line of the last run's output ends in "\n" alone.
expect_plain_lines() {
    if grep -q "$(printf '\r')" "$tmp/out"; then fail "carriage return in output"; fi
    [ -z "$(tail -c 1 "$tmp/out")" ] || fail "output does not end in a line break"
}

# Whether every file of folder $1 matching $3 (default *.vpak) is the same, byte for
# byte, as the file of that name in folder $2; the first that is not goes to $differs.
same_files() {
    for f in "$1"/${3:-*.vpak}; do
        differs=$(basename "$f")
        cmp -s "$f" "$2/$differs" || return 1
    done
    differs=""
}

# Waits up to $2 seconds for path $1 to appear.
file_appears() {
    deadline=$(($(date +%s) + $2))
    until [ -e "$1" ]; do
        [ "$(date +%s)" -lt $deadline ] || return 1
        sleep 0.2
    done
}

# --- the emulator and its Wine prefix --------------------------------------------

# Takes the emulator from the arguments: its path made absolute (the scripts start
# programs from other folders), and its own arguments. No arguments: none.
use_emulator() {
    emulator=""
    emulator_args=""
    [ $# -gt 0 ] || return 0
    case $1 in
        */*) emulator=$(cd "$(dirname "$1")" && pwd)/$(basename "$1") ;;
        *) emulator=$1 ;;
    esac
    shift
    emulator_args="$*"
}

# Runs a program of the build, through the emulator when there is one.
program() {
    if [ -n "$emulator" ]; then
        # shellcheck disable=SC2086
        "$emulator" $emulator_args "$@"
    else
        "$@"
    fi
}

# The Wine prefix that the emulator uses (cmake/wine-run's default).
wine_prefix() {
    export WINEPREFIX="${WINEPREFIX:-${HOME:-/tmp}/.cache/rusifikator-wine}"
}

# Under Wine, waits up to 30 s until the programs of earlier tests are gone from
# the prefix (for a test that runs alone and needs it quiet); with "or-end" it
# then ends those that are left.
quiet_prefix() {
    [ -n "$emulator" ] || return 0
    wine_prefix
    timeout 30 wineserver -w 2>/dev/null && return 0
    [ "${1:-}" != or-end ] || wineserver -k 2>/dev/null || true
}

# Ends every program of the prefix (for a test that runs alone, so they are all its own).
end_prefix_programs() {
    wine_prefix
    wineserver -k 2>/dev/null || true
}

# --- the window --------------------------------------------------------------------

main_title='^Русификатор 4.0 — Marrowtide Grimsail Everdusk$'
dialog_title='^Укажите MTGrimsail.exe$'

# Client points of the controls, for click.
at_browse="609 276"
at_uninstaller="300 340"
at_actors="300 390"
at_install="380 451"
at_restore="380 421"
at_corner="20 20"
# Client rectangles (x y w h) of what count_pixels looks at.
status_line="72 514 616 24"
uninstaller_toggle="96 324 46 26"
actors_toggle="96 376 46 26"

window_tools() {
    for needed in xdotool import convert; do
        command -v $needed >/dev/null || fail "$needed is missing"
    done
    step=0
    rm -rf "$shots"
    mkdir -p "$shots"
}

shot() {
    step=$((step + 1))
    import -window root "$shots/$(printf '%02d' $step)-$1.png" 2>/dev/null || true
}

# Waits up to $2 seconds for a visible window whose name matches $1; prints its id.
find_window() {
    deadline=$(($(date +%s) + $2))
    while :; do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        [ "$(date +%s)" -lt $deadline ] || return 1
        sleep 0.2
    done
}
# Waits up to $2 seconds until no visible window matches $1.
window_gone() {
    deadline=$(($(date +%s) + $2))
    while xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; do
        [ "$(date +%s)" -lt $deadline ] || return 1
        sleep 0.2
    done
}
# Waits up to $2 seconds for process $1 to end.
process_gone() {
    deadline=$(($(date +%s) + $2))
    while kill -0 "$1" 2>/dev/null; do
        [ "$(date +%s)" -lt $deadline ] || return 1
        sleep 0.2
    done
}

# The file dialog starts in the folder that it last showed to this program; forget it.
forget_dialog_folder() {
    program reg delete 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\ComDlg32' /f >/dev/null 2>&1 || true
}

# Starts executable $2 in folder $1 and waits for its window: the process goes to
# $window_pid, the window to $main.
open_window() {
    (cd "$1" && exec "$emulator" $emulator_args "$2") &
    pids="$pids $!"
    window_pid=$!
    main=$(find_window "$main_title" 60) || fail "no main window"
}

origin() { eval "$(xdotool getwindowgeometry --shell "$1")"; ox=$X; oy=$Y; }
# Pointer to client point ($2, $3) of window $1, then a left click.
click() {
    origin "$1"
    xdotool mousemove --sync $((ox + $2)) $((oy + $3))
    sleep 0.2
    xdotool click 1
    sleep 0.4
}
# The pointer to the card's corner, off every control (a hover look is a state of its own).
pointer_away() {
    origin "$1"
    xdotool mousemove --sync $((ox + 20)) $((oy + 20))
}
# Keys pressed with the pointer over the middle of window $1.
keys_over() {
    target=$1
    shift
    eval "$(xdotool getwindowgeometry --shell "$target")"
    xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
    sleep 0.2
    xdotool key --delay 100 "$@"
}

# In the open file dialog, picks its first item (MTGrimsail.exe, the only one its
# filter shows in the game's folder) by a double click; with $1, a screenshot of
# the dialog first. (Typed paths are no way in: xdotool cannot type Cyrillic into
# Wine, and Wine's dialog takes no paste from the X clipboard here.)
choose_first_file() {
    dialog=$(find_window "$dialog_title" 30) || fail "no file dialog"
    sleep 1
    [ -z "${1:-}" ] || shot "$1"
    eval "$(xdotool getwindowgeometry --shell "$dialog")"
    xdotool mousemove --sync $((X + 150)) $((Y + 44))
    sleep 0.3
    xdotool click --repeat 2 --delay 80 1
    window_gone "$dialog_title" 15 || fail "the file dialog stays open"
}

# How many pixels of window $1's client rectangle ($2 $3 $4 $5: x y w h) are
# clearly $6: red (the error colour), green (success), gold (a toggle that is on)
# or dark.
count_pixels() {
    origin "$1"
    import -window root "$tmp/screen.png" 2>/dev/null
    convert "$tmp/screen.png" -crop "$4x$5+$((ox + $2))+$((oy + $3))" +repage txt:- |
        awk -v want="$6" 'NR > 1 {
            s = $0; sub(/^[^(]*\(/, "", s); sub(/\).*/, "", s); split(s, c, ",")
            r = c[1] + 0; g = c[2] + 0; b = c[3] + 0
            if (want == "red" && r > 150 && g < 120 && b < 120) n++
            if (want == "green" && g > 150 && r < 160 && b < 160) n++
            if (want == "gold" && r > 140 && g > 100 && b < 90 && r > g) n++
            if (want == "dark" && r < 90 && g < 90 && b < 90) n++
        } END { print n + 0 }'
}
# Presses Return over the message box $1 titled $2 and waits for it to close. A
# busy machine may drop the first key before the box has the keyboard: one more.
close_box() {
    keys_over "$1" Return
    window_gone "$2" 10 && return 0
    keys_over "$1" Return
    window_gone "$2" 10
}

# The test executable's hold (tests/window/HoldFiles.cpp): hold_install before it
# starts from folder $1 makes its install wait after the first progress report;
# install_held waits until it does; release_install lets it go on.
hold_install() { touch "$1/install.hold"; }
install_held() { file_appears "$1/install.held" 60 || fail "the install never reached its hold"; }
release_install() { rm -f "$1/install.hold"; }

# The test executable's word on its self-removal (tests/window/HoldFiles.cpp):
# tell_remover before the uninstaller copy in folder $1 starts makes the copy write
# its remover's process id there; remover_ended then waits through the holder $2
# (tests/platform/Holder.cpp) until that process has ended, so that the copy is
# gone by then, or its remover gave up.
tell_remover() { touch "$1/remover.hold"; }
remover_ended() {
    [ -s "$1/remover.held" ] || fail "the uninstaller copy started no remover"
    program "$2" process "$(cat "$1/remover.held")" || fail "the remover did not end"
    rm -f "$1/remover.hold" "$1/remover.held"
}
