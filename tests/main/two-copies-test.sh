#!/bin/sh
# Two copies of the program on one game at once, real processes on the demo game:
# a double double-click (two installs), and the installer beside a running
# restore, in both orders, the second started at staggered moments over the whole
# run of the first. Each copy either does its job or is refused with the sentence
# about another copy; afterwards the set brings back every original byte for byte.
# Usage: two-copies-test.sh EXECUTABLE PATCHDATA-TOOL [EMULATOR...]
set -eu
exe=$1
tool=$2
shift 2
. "$(dirname "$0")/../e2e-lib.sh"
use_emulator "$@"
busy="с этой игрой уже работает другая копия русификатора — дождитесь её окончания и попробуйте снова"

program "$tool" demo --out "$tmp/demo" >/dev/null
game="$tmp/demo/game"
cp -r "$game" "$tmp/original"

reset_game() {
    rm -rf "$game"
    cp -r "$tmp/original" "$game"
}


install_args() { echo "--install|$game/MTGrimsail.exe|--uninstaller|$1"; }

# Runs one copy with its arguments (separated by |) and writes its output and
# exit code to files named by tag.
run_copy() {
    tag=$1
    args=$2
    (
        IFS='|'
        # shellcheck disable=SC2086
        set -- $args
        unset IFS
        program "$exe" "$@" >"$tmp/$tag.out" 2>"$tmp/$tag.err" && echo 0 >"$tmp/$tag.code" || echo $? >"$tmp/$tag.code"
    )
}

# Each copy ends with success, a refusal because of the other copy, or one of the
# refusals of a game that the other copy has already changed.
check_copy() {
    tag=$1
    code=$(cat "$tmp/$tag.code")
    last=$(tail -n 1 "$tmp/$tag.out")
    case "$code:$last" in
        "0:OK установлено" | "0:OK восстановлено") ;;
        "1:ОШИБКА: $busy") echo "    $tag refused: another copy" ;;
        "1:ОШИБКА: русификация уже установлена") ;;
        "1:ОШИБКА: нет данных для восстановления: "*) ;;
        "1:ОШИБКА: файл "*" изменён другим модом — сначала верните оригинал") ;;
        "1:ОШИБКА: файл "*": установлена другая версия или другой вариант русификации — чтобы заменить её этой, запустите установку с ключом --replace (в окне ответьте «Да» на вопрос о замене)") ;;
        "1:ОШИБКА: файл "*": установлена другая версия или другой вариант русификации без резервной копии — оригинал вернёт только проверка целостности файлов игры, после неё запустите установку снова") ;;
        *) cat "$tmp/$tag.out"; fail "$tag: exit $code, last line: $last" ;;
    esac
}

# After both, every original must be on disk: the restore from the set, if one
# is left, gives back the original game.
check_originals() {
    if [ -f "$game/ZELTO_backup/uninstall.json" ]; then
        program "$exe" --uninstall "$game/ZELTO_backup" >"$tmp/final.out" 2>&1 || { cat "$tmp/final.out"; fail "$1: final restore"; }
    fi
    same_files "$tmp/original" "$game" || fail "$1: an original is lost"
}

# How long one install takes here, to spread the second copy's start over it.
reset_game
start=$(date +%s%N)
run_copy probe "$(install_args --actors-only)"
end=$(date +%s%N)
[ "$(cat "$tmp/probe.code")" = 0 ] || { cat "$tmp/probe.out"; fail "a lone install failed"; }
span_ms=$(( (end - start) / 1000000 ))
echo "one install: $span_ms ms"

# Under Wine every start costs a second or more: fewer moments there.
steps="0 1 2 3 4 5"
[ -z "$emulator" ] || steps="0 2 4"
for scenario in double-install restore-then-install install-then-restore; do
    for step in $steps; do
        delay_ms=$(( span_ms * step / 5 ))
        delay=$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))
        reset_game
        case $scenario in
            double-install)
                first=$(install_args "")
                second=$(install_args "") ;;
            restore-then-install)
                run_copy setup "$(install_args --actors-only)"
                [ "$(cat "$tmp/setup.code")" = 0 ] || fail "setup install"
                first="--uninstall|$game/ZELTO_backup"
                second=$(install_args "") ;;
            install-then-restore)
                run_copy setup "$(install_args --actors-only)"
                [ "$(cat "$tmp/setup.code")" = 0 ] || fail "setup install"
                first=$(install_args "")
                second="--uninstall|$game/ZELTO_backup" ;;
        esac
        echo "$scenario, second copy after ${delay} s"
        run_copy first "$first" &
        pid=$!
        sleep "$delay"
        run_copy second "$second"
        wait $pid
        check_copy first
        check_copy second
        check_originals "$scenario after ${delay} s"
    done
done
echo "two copies: every original kept"
