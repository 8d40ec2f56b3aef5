# What the end-to-end tests of the window share: screenshots, waiting for windows
# and processes, the pointer and the keyboard through xdotool, and pixel counts.
# The caller sets tmp (a scratch folder) and shots (the screenshot folder).
for program in xdotool import convert; do
    command -v $program >/dev/null || { echo "FAIL: $program is missing"; exit 1; }
done
step=0
fail() { shot "failure"; echo "FAIL: $*"; exit 1; }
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
origin() { eval "$(xdotool getwindowgeometry --shell "$1")"; ox=$X; oy=$Y; }
# Pointer to client point ($2, $3) of window $1, then a left click.
click() {
    origin "$1"
    xdotool mousemove --sync $((ox + $2)) $((oy + $3))
    sleep 0.2
    xdotool click 1
    sleep 0.4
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
# How many pixels of window $1's client rectangle ($2 $3 $4 $5: x y w h) are
# clearly $6: red (the error colour), green (success) or gold (a toggle that is on).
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
