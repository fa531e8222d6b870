#!/usr/bin/env bash
# The program in a real window on private X servers (Xvfb), driven from
# outside as a user would:
#   - engine.exitapp(5) inside a frame ends the program with 5, no crash;
#   - SIGTERM 0.1 s, 0.3 s and 0.5 s after the start ends it with 143, no crash;
#   - killing the X server under a running game ends it within 5 s with a
#     message and status 3;
#   - the title is the game's display name; a resized window shows the stage
#     letterboxed (checked by the screenshot test) and a click lands on the
#     design point under it.
# usage: window_faults.sh VANTREL TEST_SHELL GAMES_DIR [CASE...]
# The cases: exitapp, term_early, term_running, letterbox, lost_display (all
# of them without CASE; each is an entry shell.window_faults.CASE of its own).
# $VANTREL_WINDOW_RUNS (default 3) is how often each exit case repeats;
# `VANTREL_WINDOW_RUNS=20 ctest -R shell.window_faults` is the long run.
set -uo pipefail
vantrel=$1; test_bin=$2; games=$3; shift 3
cases=${*:-exitapp term_early term_running letterbox lost_display}
runs=${VANTREL_WINDOW_RUNS:-3}
work=$(mktemp -d)
. "$(dirname "$0")/x_kit.sh"
trap x_cleanup EXIT

start_x 1600x1200x24

for c in $cases; do
case $c in
exitapp)
# exitapp from a frame.
for i in $(seq "$runs"); do
    "$vantrel" "$games/exit_code" >"$work/out" 2>&1
    rc=$?
    [ "$rc" = 5 ] || { fail "exitapp run $i: status $rc"; cat "$work/out"; }
    clean_output "$work/out" || { fail "exitapp run $i: crash report"; cat "$work/out"; }
done
;;
term_early)
# SIGTERM early in the start.
for delay in 0.1 0.3 0.5; do
    for i in $(seq "$runs"); do
        : >"$work/out"
        "$vantrel" "$games/letterbox" >"$work/out" 2>&1 &
        pid=$!
        pause "$delay"
        kill -TERM "$pid"
        wait "$pid"
        rc=$?
        [ "$rc" = 143 ] || { fail "SIGTERM at $delay s, run $i: status $rc"; cat "$work/out"; }
        clean_output "$work/out" || { fail "SIGTERM at $delay s, run $i: crash report"; cat "$work/out"; }
    done
done
;;
term_running)
# SIGTERM while running: the same orderly end.
: >"$work/out"
"$vantrel" "$games/letterbox" >"$work/out" 2>&1 &
pid=$!
wait_lines "$work/out" '^ready' || fail "the fixture never got ready"
kill -TERM "$pid"
wait "$pid"
rc=$?
[ "$rc" = 143 ] || { fail "SIGTERM while running: status $rc"; cat "$work/out"; }
;;
letterbox)
# Title, letterbox and touch mapping. 900 frames leave the driver time to
# resize and click before the screenshot is taken.
: >"$work/out"
"$vantrel" "$games/letterbox" --frames 900 --screenshot "$work/letterbox.png" >"$work/out" 2>&1 &
pid=$!
wait_lines "$work/out" '^ready' || fail "the fixture never got ready"
wid=$(xdotool search --name '^Letterbox Fixture$' | head -n1)
[ -n "$wid" ] || fail "no window titled 'Letterbox Fixture'"
if [ -n "$wid" ]; then
    # 1200 x 1000: the 960 x 640 stage scales by 1.25 to 1200 x 800, with
    # bars of 100 pixels above and below.
    xdotool windowsize "$wid" 1200 1000
    wait_lines "$work/out" '^resized 1200 800' || { fail "no resize to the 1200 x 800 view"; cat "$work/out"; }
    # Window (300, 150) is view (300, 50), design point (240, 40).
    xdotool mousemove --window "$wid" 300 150 click 1
    wait_lines "$work/out" '^touch 240 40' || { fail "the click did not land on design (240, 40)"; cat "$work/out"; }
fi
wait "$pid"
rc=$?
[ "$rc" = 0 ] || { fail "letterbox run: status $rc"; cat "$work/out"; }
VANTREL_LETTERBOX_SHOT="$work/letterbox.png" "$test_bin" --gtest_filter=Screenshot.WindowLetterboxHasBars ||
    fail "letterbox screenshot"
;;
lost_display)
# The X server goes away under a running game.
: >"$work/out"
"$vantrel" "$games/letterbox" >"$work/out" 2>&1 &
pid=$!
wait_lines "$work/out" '^ready' || fail "the fixture never got ready"
kill "$xvfb_pid"
xvfb_pid=
ended=
for _ in $(seq 50); do
    if ! kill -0 "$pid" 2>/dev/null; then
        ended=1
        break
    fi
    pause 0.1
done
if [ -z "$ended" ]; then
    fail "the game outlived its display by 5 s"
    kill -KILL "$pid"
fi
wait "$pid"
rc=$?
[ "$rc" = 3 ] || { fail "lost display: status $rc"; cat "$work/out"; }
grep -q "connection to the display was lost" "$work/out" || fail "lost display: no message"
# The next case (given after this one) gets a server again.
start_x 1600x1200x24
;;
*) echo "unknown case $c"; exit 2 ;;
esac
echo "case $c done"
done

echo "$failures failed"
[ "$failures" = 0 ]
