#!/usr/bin/env bash
# The program in a real window on private X servers (Xvfb), driven from
# outside as a user would:
#   - engine.exitapp(5) inside a frame ends the program with 5, no crash;
#   - SIGTERM 0.1 s, 0.3 s and 0.5 s after the start ends it with 143, no crash;
#   - killing the X server under a running game ends it within 5 s with a
#     message and status 3;
#   - the title is the game's display name; a resized window shows the stage
#     letterboxed (checked by the screenshot test) and a click lands on the
#     design point under it;
#   - a window another X client destroys ends the game in order (on_close
#     runs) with a message and status 3, not in Xlib's error handler;
#   - a window wider than GL can draw into shows the stage in its middle,
#     says so once, and a click lands on the design point under it, on both
#     ways of presenting (X shared memory and the EGL window surface).
# usage: window_faults.sh VANTREL TEST_SHELL GAMES_DIR [CASE...]
# The cases: exitapp, term_early, term_running, letterbox, lost_display,
# destroyed_window, oversized_window (all of them without CASE; each is an
# entry shell.window_faults.CASE of its own).
# $VANTREL_WINDOW_RUNS (default 3) is how often each exit case repeats;
# soak.window_faults.CASE (make soak) is the long run, with 20.
set -uo pipefail
vantrel=$1; test_bin=$2; games=$3; shift 3
cases=${*:-exitapp term_early term_running letterbox lost_display destroyed_window oversized_window}
runs=${VANTREL_WINDOW_RUNS:-3}
work=$(mktemp -d)
. "$(dirname "$0")/x_kit.sh"
trap x_cleanup EXIT

start_x 1600x1200x24

# ends_within TENTHS: true once the game ($pid) has ended, false when it
# still runs after TENTHS tenths of a second.
ends_within() {
    local i
    for i in $(seq "$1"); do
        kill -0 "$pid" 2>/dev/null || return 0
        pause 0.1
    done
    ! kill -0 "$pid" 2>/dev/null
}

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
ends_within 600 || { fail "the game outlived its display by 60 s"; kill -KILL "$pid"; }
wait "$pid"
rc=$?
[ "$rc" = 3 ] || { fail "lost display: status $rc"; cat "$work/out"; }
grep -q "connection to the display was lost" "$work/out" || fail "lost display: no message"
# The next case (given after this one) gets a server again.
start_x 1600x1200x24
;;
destroyed_window)
# Another client destroys the window (xdotool's windowclose is XDestroyWindow).
open_game_window "$games/letterbox" 'Letterbox Fixture' --data "$work/data"
xdotool windowclose "$wid"
ends_within 600 || { fail "the game outlived its window by 60 s"; kill -KILL "$pid"; }
wait "$pid"
rc=$?
pid=
[ "$rc" = 3 ] || { fail "destroyed window: status $rc"; cat "$work/out"; }
grep -q "^vantrel: the game's window was destroyed; the game ends$" "$work/out" ||
    { fail "destroyed window: no message"; cat "$work/out"; }
grep -q '^closed$' "$work/out" || { fail "destroyed window: on_close did not run"; cat "$work/out"; }
! grep -q "X Error" "$work/out" || { fail "destroyed window: Xlib's error report"; cat "$work/out"; }
clean_output "$work/out" || { fail "destroyed window: crash report"; cat "$work/out"; }
;;
oversized_window)
# 20000 pixels are wider than GL's largest framebuffer on Mesa (16384). The
# screen holds the whole window, so the server keeps every pixel of it. A row
# for each way frames reach the window: X shared memory (the default) and the
# EGL window surface.
start_x 20000x600x24
green='srgb(64,192,128)'; black='srgb(0,0,0)'
points="9600,300=$green 10000,10=$green 10400,590=$green 9500,300=$black 10500,300=$black 100,300=$black 19900,300=$black"
want=$(for p in $points; do echo "${p#*=}"; done)
# Each point's colour as the server holds it (ImageMagick refuses pictures
# this wide): one pixel of the window at a time, through Xlib.
window_colours() {
    python3 - "$wid" "$@" <<'PY'
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XGetImage.restype = ctypes.c_void_p
x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                        ctypes.c_ulong, ctypes.c_int]
d = x.XOpenDisplay(None)
for p in sys.argv[2:]:
    px, py = map(int, p.split(","))
    image = x.XGetImage(d, int(sys.argv[1], 0), px, py, 1, 1, 0xffffffff, 2) if d else None
    if not image:
        print("none")
        continue
    # XImage: width, height, xoffset, format, then the data; a pixel is B, G, R, X.
    data = ctypes.cast(ctypes.c_void_p.from_address(image + 16).value, ctypes.POINTER(ctypes.c_uint8))
    print("srgb(%d,%d,%d)" % (data[2], data[1], data[0]))
PY
}
for present in shm surface; do
    VANTREL_PRESENT=$present open_game_window "$games/letterbox" 'Letterbox Fixture' --data "$work/data"
    xdotool windowmove "$wid" 0 0 windowsize "$wid" 20000 600
    # The window opens fitted to the 600-pixel screen, already a 900 x 600
    # view: the widening changes no view size, so the cut's line says it
    # took effect. The 960 x 640 stage at 600 / 640 is 900 x 600, from
    # column 9550.
    wait_lines "$work/out" 'is larger than GL can draw into' 1 "$pid" 60 ||
        { fail "$present: no word of the cut within 60 s of the widening"; cat "$work/out"; }
    shown= until=$((SECONDS + 60))
    while [ "$SECONDS" -lt "$until" ]; do
        [ "$(window_colours $(for p in $points; do echo "${p%%=*}"; done))" = "$want" ] && { shown=1; break; }
        pause 0.2
    done
    [ -n "$shown" ] || fail "$present: the wide window does not show the stage in its middle"
    # Window (10000, 300) is view (450, 300), design point (480, 320).
    xdotool mousemove --window "$wid" 10000 300 click 1
    wait_lines "$work/out" '^touch 480 320' 1 "$pid" ||
        { fail "$present: the click did not land on design (480, 320)"; cat "$work/out"; }
    kill -TERM "$pid"
    wait "$pid"
    rc=$?
    pid=
    [ "$rc" = 143 ] || fail "$present: wide window: status $rc"
    [ "$present" = shm ] && way='X shared memory' || way='the EGL window surface'
    grep -q "^vantrel: the window shows its frames through $way$" "$work/out" ||
        { fail "$present: not presented through $way"; cat "$work/out"; }
    ! grep -q "framebuffer incomplete" "$work/out" ||
        { fail "$present: wide window: frames skipped"; grep -c incomplete "$work/out"; }
    n=$(grep -c "is larger than GL can draw into" "$work/out")
    [ "$n" = 1 ] || { fail "$present: wide window: the cut said $n times, not once"; cat "$work/out"; }
    clean_output "$work/out" || { fail "$present: wide window: crash report"; cat "$work/out"; }
done
start_x 1600x1200x24
;;
*) echo "unknown case $c"; exit 2 ;;
esac
echo "case $c done"
done

echo "$failures failed"
[ "$failures" = 0 ]
