#!/usr/bin/env bash
# The window's frame pace through the program, on a private X server (Xvfb):
#   - bad_values: --refresh refuses what is not 0 or 1 to 1000 frames a
#     second, and a headless run (its pace is --frame-ms), naming the option,
#     with the usage and status 2;
#   - fixed: with --refresh 30 the ticks are 1/30 s apart on average, never
#     closer (the tick's timer keeps its phase, so the time from the first
#     tick to the last is at least (ticks - 1) / 30 s, whatever the load);
#   - unpaced: with --refresh 0 the run loop still serves its other sources
#     between ticks: a later start's URL handed over through the instance's
#     socket, SIGTERM, and a window manager's close of the window.
# usage: window_pace.sh VANTREL GAME X_CLOSE [CASE...]
set -uo pipefail
vantrel=$1; game=$2; x_close=$3; shift 3
cases=${*:-bad_values fixed unpaced}
work=$(mktemp -d)
. "$(dirname "$0")/x_kit.sh"
trap x_cleanup EXIT
# The single instance lives in a private folder of the run's own.
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR=$work/run

# wait_end PID: waits (up to 300 s) for the run to end and sets rc to its
# status; a run still there then is killed (status 137).
wait_end() {
    for _ in $(seq 3000); do
        running "$1" || break
        pause 0.1
    done
    running "$1" && kill -KILL "$1"
    wait "$1"
    rc=$?
    pid=
}

# mean_dt_at_least MIN: the closed run's ticks, from the first to the last,
# are MIN seconds apart on average, or more.
mean_dt_at_least() {
    local line
    line=$(grep '^ticks ' "$work/out")
    [ -n "$line" ] || { fail "no ticks line"; cat "$work/out"; return; }
    awk -v min="$1" '{ if ($2 < 3 || $4 / ($2 - 1) < min) exit 1 }' <<<"$line" ||
        fail "ticks closer than $1 s on average: $line"
}

for c in $cases; do
case $c in
bad_values)
    for v in abc -1 0.5 1001 nan inf 30x ""; do
        "$vantrel" --refresh "$v" --data "$work/data" "$game" >"$work/out" 2>&1
        rc=$?
        [ "$rc" = 2 ] || fail "--refresh '$v': status $rc (want 2)"
        grep -q -- "^vantrel: --refresh: '$v' is not 0 (unpaced) or a number of frames a second" "$work/out" ||
            { fail "--refresh '$v': not named with the reason"; cat "$work/out"; }
        grep -q '^usage: vantrel' "$work/out" || fail "--refresh '$v': no usage"
    done
    "$vantrel" --refresh >"$work/out" 2>&1
    rc=$?
    [ "$rc" = 2 ] && grep -q -- "--refresh needs a value" "$work/out" || { fail "--refresh alone: status $rc"; cat "$work/out"; }
    "$vantrel" --headless --refresh 30 --data "$work/data" "$game" >"$work/out" 2>&1
    rc=$?
    [ "$rc" = 2 ] && grep -q -- "--refresh needs a window run" "$work/out" ||
        { fail "a headless --refresh: status $rc"; cat "$work/out"; }
    ;;
fixed)
    [ -n "$xvfb_pid" ] || start_x 1280x1024x24
    : >"$work/out"
    "$vantrel" --refresh 30 --frames 40 --data "$work/data" "$game" >"$work/out" 2>&1 &
    pid=$!
    wait_end "$pid"
    [ "$rc" = 0 ] || { fail "--refresh 30: status $rc"; cat "$work/out"; }
    clean_output "$work/out" || fail "--refresh 30: crash report"
    # 1/30 s, less a millisecond for the clocks' rounding.
    mean_dt_at_least 0.0323
    ;;
unpaced)
    [ -n "$xvfb_pid" ] || start_x 1280x1024x24
    for end in term close; do
        open_game_window "$game" "Pace Fixture" --refresh 0 --data "$work/data"
        "$vantrel" --open-url=vantrelpace://$end "$game" >"$work/second" 2>&1
        rc=$?
        [ "$rc" = 0 ] && grep -q 'which did not handle it' "$work/second" ||
            { fail "$end: the hand-over to the unpaced window: status $rc"; cat "$work/second"; }
        wait_lines "$work/out" "^Received Event OpenUrl:vantrelpace://$end\$" 1 "$pid" ||
            fail "$end: the handed-over URL did not reach the unpaced window"
        if [ "$end" = term ]; then
            kill -TERM "$pid"
            want=143
        else
            "$x_close" "$wid"
            want=0
        fi
        wait_end "$pid"
        [ "$rc" = "$want" ] || { fail "$end: status $rc (want $want)"; cat "$work/out"; }
        grep -q '^closed$' "$work/out" || fail "$end: on_close did not run"
        clean_output "$work/out" || fail "$end: crash report"
    done
    ;;
*) fail "no case $c" ;;
esac
done
echo "$failures failed"
[ "$failures" = 0 ]
