#!/usr/bin/env bash
# What a developer sees when a game goes wrong, and the program's statuses,
# driven from outside as a user would (windows on private X servers):
#   - a window run whose start script has a syntax error, or raises, ends
#     with 1 and names init.ios:<line> (with a traceback);
#   - a game stuck in an endless loop in on_tick ends on SIGINT or SIGTERM
#     (headless and in a window) and on the window's close, in order
#     (on_close runs), with 128 + the signal or 0;
#   - refused calls write one warning line per calling line, naming the file;
#   - so do a face no font has and every refusal of a node maker;
#   - a window started in a player's plain environment writes only the
#     program's own lines on standard error, none of its libraries';
#   - a stage changed to 800 x 600 is letterboxed in the 960 x 640 window at
#     its own aspect and a click maps through the same rectangle;
#   - --report-frames counts the frames drawn in a headless run;
#   - the README's statuses: 2 for a bad option, 1 when the game cannot start
#     (no start script, on_start refuses), 1 after a headless script error,
#     3 without a display, 0 when the window is closed (the exitapp code and
#     a lost display are window_faults.sh's).
# usage: developer_errors.sh VANTREL GAMES_DIR X_CLOSE [CASE...]
# (X_CLOSE: tests/shell/x_close.c, a window manager's close of a window)
# The cases: statuses, refused_calls, mistakes, headless_loop, window_errors,
# plain_window, window_loop, logical_size (all of them without CASE; each is
# an entry shell.developer_errors.CASE of its own).
set -uo pipefail
vantrel=$1; games=$2; x_close=$3; shift 3
cases=${*:-statuses refused_calls mistakes headless_loop window_errors plain_window window_loop logical_size}
work=$(mktemp -d)
. "$(dirname "$0")/x_kit.sh"
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
trap x_cleanup EXIT
# expect_status WHAT WANT GOT FILE
expect_status() {
    [ "$3" = "$2" ] || { fail "$1: status $3 (want $2)"; cat "$4"; }
    clean_output "$4" || { fail "$1: crash report"; cat "$4"; }
}
# wait_end PID SECONDS: waits for the process to end; kills it after that.
wait_end() {
    local pid=$1 limit=$(($2 * 10))
    for _ in $(seq "$limit"); do
        kill -0 "$pid" 2>/dev/null || return 0
        pause 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    return 1
}

# The window cases share one private X server, started by the first of them.
need_x() { [ -n "$xvfb_pid" ] || start_x 1280x1024x24; }

for c in $cases; do
case $c in
statuses)
# ---- statuses without a window --------------------------------------------------
"$vantrel" --headless "$games/start_raises" --frames 3 --bogus >"$work/out" 2>&1
expect_status "unknown option" 2 $? "$work/out"
grep -q -- "--bogus" "$work/out" || fail "unknown option: not named"

mkdir -p "$work/empty"
"$vantrel" --headless "$work/empty" --frames 3 >"$work/out" 2>&1
expect_status "no start script" 1 $? "$work/out"
grep -q "no init/init.ios" "$work/out" || fail "no start script: no message"

"$vantrel" --headless "$games/start_refuses" --frames 3 >"$work/out" 2>&1
expect_status "on_start refuses" 1 $? "$work/out"
grep -q "on_start returned 7" "$work/out" || { fail "on_start refuses: no reason"; cat "$work/out"; }

"$vantrel" --headless "$games/start_raises" --frames 3 >"$work/out" 2>&1
expect_status "headless start script raises" 1 $? "$work/out"
grep -q "init.ios:8:" "$work/out" || { fail "headless raise: init.ios:8 not named"; cat "$work/out"; }

# --report-frames: the frames the render thread drew, at most one per tick
"$vantrel" --headless "$games/missing_files" --frames 20 --report-frames >"$work/out" 2>"$work/err"
expect_status "report frames" 0 $? "$work/err"
drawn=$(sed -n 's/^vantrel: frames drawn: \([0-9]*\) of 20 ticks$/\1/p' "$work/err")
[ -n "$drawn" ] && [ "$drawn" -ge 1 ] && [ "$drawn" -le 20 ] || { fail "report frames: no count of 1 to 20 frames"; cat "$work/err"; }

(unset DISPLAY WAYLAND_DISPLAY; "$vantrel" "$games/letterbox" >"$work/out" 2>&1)
expect_status "no display" 3 $? "$work/out"
;;
refused_calls)
# ---- refused calls: one line per calling line -----------------------------------
"$vantrel" --headless "$games/missing_files" --frames 20 >"$work/out" 2>"$work/err"
expect_status "refused calls" 0 $? "$work/err"
n=$(grep -c 'warning: texture.load: cannot read "/resource/images/not-there.png" (/resource/init/init.ios:6)' "$work/err")
[ "$n" = 1 ] || { fail "missing image: $n warning lines (want 1)"; cat "$work/err"; }
n=$(grep -c 'warning: texture.load: argument 1 is a number, not a path or bufx (/resource/init/init.ios:7)' "$work/err")
[ "$n" = 1 ] || { fail "wrong argument type: $n warning lines (want 1)"; cat "$work/err"; }
n=$(grep -c 'warning: audio.buffer_create: cannot read "/resource/sound/not-there.wav" (/resource/init/init.ios:8)' "$work/err")
[ "$n" = 1 ] || { fail "missing sound: $n warning lines (want 1)"; cat "$work/err"; }
grep -q "^closed" "$work/out" || fail "refused calls: the game did not run to its close"
;;
mistakes)
# ---- a face no font has, a node maker's refusal: one line per calling line --------
"$vantrel" --headless "$games/mistakes" --frames 20 >"$work/out" 2>"$work/err"
expect_status "mistakes" 0 $? "$work/err"
while IFS= read -r want; do
    n=$(grep -cxF "vantrel: warning: $want" "$work/err")
    [ "$n" = 1 ] || { fail "$n lines (want 1): $want"; cat "$work/err"; }
done <<'EOF'
drawable.create_textual: no installed or registered face is named "Arial" (/resource/init/init.ios:9)
drawable.create_textual: no installed or registered face is named "Sans" (/resource/init/init.ios:10)
drawable.create_textual: no installed or registered face is named "dejavu sans" (/resource/init/init.ios:11)
zor.drawable.textual.fontname: no installed or registered face is named "DejaVu" (/resource/init/init.ios:12)
drawable.create_rectangle: argument 6 is a string, not a colour number (/resource/init/init.ios:13)
drawable.create_layout_container: needs 3 or more arguments, got 1 (/resource/init/init.ios:14)
drawable.create_movieclip: argument 1 is a nil, not an animation (/resource/init/init.ios:15)
EOF
n=$(grep -c "warning:" "$work/err")
[ "$n" = 7 ] || { fail "mistakes: $n warning lines (want 7)"; cat "$work/err"; }
grep -q "^closed" "$work/out" || fail "mistakes: the game did not run to its close"
;;
headless_loop)
# ---- a headless game stuck in a loop ends on SIGINT and SIGTERM -------------------
for sig in INT TERM; do
    : >"$work/out"
    "$vantrel" --headless "$games/endless_tick" --frames 100000000 >"$work/out" 2>&1 &
    pid=$!
    wait_lines "$work/out" '^looping' || fail "headless SIG$sig: the loop never started"
    kill -"$sig" "$pid"
    wait_end "$pid" 60 || fail "headless SIG$sig: still running 60 s after the signal"
    wait "$pid"
    rc=$?
    expect_status "headless SIG$sig in a loop" $((128 + $(kill -l "$sig"))) "$rc" "$work/out"
    grep -q "^closed" "$work/out" || { fail "headless SIG$sig: on_close did not run"; cat "$work/out"; }
    grep -q "interrupted!" "$work/out" || { fail "headless SIG$sig: the loop was not named"; cat "$work/out"; }
done
;;
window_errors)
# ---- windows ---------------------------------------------------------------------
need_x
"$vantrel" "$games/syntax_error" >"$work/out" 2>&1
expect_status "window, syntax error" 1 $? "$work/out"
grep -q "init.ios:4:" "$work/out" || { fail "window syntax error: init.ios:4 not named"; cat "$work/out"; }

"$vantrel" "$games/start_raises" >"$work/out" 2>&1
expect_status "window, start script raises" 1 $? "$work/out"
grep -q "init.ios:8:" "$work/out" || { fail "window raise: init.ios:8 not named"; cat "$work/out"; }
grep -q "traceback" "$work/out" || { fail "window raise: no traceback"; cat "$work/out"; }
grep -q "a frame ran" "$work/out" && fail "window raise: the half-built game ran frames"
;;
plain_window)
# ---- a window start in a player's plain environment: only the program's lines ----
# None of the tests' settings of the sound library, the sound server's runtime
# folder or the GL driver, and a home of its own: the libraries' own lines
# (ALSA finding no card, openal-soft failing the device, the driver's) would
# reach standard error here, where a headless run's silent output never
# loads them. The program's own lines start "vantrel: " or, its sound
# device's, "[OpenAL] ".
need_x
mkdir -p "$work/plain/home"
(
    unset ALSOFT_DRIVERS ALSOFT_LOGLEVEL ALSOFT_CONF XDG_RUNTIME_DIR PULSE_RUNTIME_PATH \
        MESA_GLES_VERSION_OVERRIDE MESA_SHADER_CACHE_DIR LP_NUM_THREADS
    export HOME=$work/plain/home XDG_CONFIG_HOME=$work/plain/config LSAN_OPTIONS="$LSAN_OPTIONS:print_suppressions=0"
    exec "$vantrel" --frames 10 "$games/letterbox"
) >"$work/out" 2>"$work/err"
expect_status "plain window start" 0 $? "$work/err"
grep -q "^closed" "$work/out" || fail "plain window start: the game did not run to its close"
grep -vE '^(vantrel: |\[OpenAL\] )' "$work/err" >"$work/stray" &&
    { fail "plain window start: lines not the program's on standard error"; cat "$work/err"; }
;;
window_loop)
need_x
for sig in INT TERM; do
    : >"$work/out"
    "$vantrel" "$games/endless_tick" >"$work/out" 2>&1 &
    pid=$!
    wait_lines "$work/out" '^looping' || fail "window SIG$sig: the loop never started"
    kill -"$sig" "$pid"
    wait_end "$pid" 60 || fail "window SIG$sig: still running 60 s after the signal"
    wait "$pid"
    rc=$?
    expect_status "window SIG$sig in a loop" $((128 + $(kill -l "$sig"))) "$rc" "$work/out"
    grep -q "^closed" "$work/out" || { fail "window SIG$sig: on_close did not run"; cat "$work/out"; }
done

# The window closed while the script loops.
: >"$work/out"
"$vantrel" "$games/endless_tick" >"$work/out" 2>&1 &
pid=$!
wait_lines "$work/out" '^looping' || fail "window close: the loop never started"
wid=$(xdotool search --name '^Endless Tick Fixture$' | head -n1)
if [ -n "$wid" ]; then
    "$x_close" "$wid"
    wait_end "$pid" 60 || fail "window close: still running 60 s after the close"
    wait "$pid"
    rc=$?
    [ "$rc" = 0 ] || { fail "window close in a loop: status $rc"; cat "$work/out"; }
    clean_output "$work/out" || { fail "window close in a loop: crash report"; cat "$work/out"; }
    grep -q "^closed" "$work/out" || { fail "window close: on_close did not run"; cat "$work/out"; }
else
    fail "no window titled 'Endless Tick Fixture'"
    kill -KILL "$pid"
    wait "$pid"
fi

;;
logical_size)
need_x
# A stage of 800 x 600 in the 960 x 640 window: scale 640 / 600, a view of
# 853 x 640 with bars of 53 pixels left and right. Window (373, 320) is view
# (320, 320), design point (300, 300).
# The window's close ends the run once the click was seen.
: >"$work/out"
"$vantrel" "$games/logical" >"$work/out" 2>&1 &
pid=$!
wait_lines "$work/out" '^ready' || fail "logical size: the fixture never got ready"
wait_lines "$work/out" '^resized 853 640' || { fail "logical size: no 853 x 640 view"; cat "$work/out"; }
wid=$(xdotool search --name '^Logical Fixture$' | head -n1)
if [ -n "$wid" ]; then
    xdotool mousemove --window "$wid" 373 320 click 1
    wait_lines "$work/out" '^touch 300 300' || { fail "logical size: the click did not land on (300, 300)"; cat "$work/out"; }
    "$x_close" "$wid"
else
    fail "no window titled 'Logical Fixture'"
    kill "$pid"
fi
wait_end "$pid" 120 || fail "logical size: did not end"
wait "$pid"
expect_status "logical size run" 0 $? "$work/out"
;;
*) echo "unknown case $c"; exit 2 ;;
esac
echo "case $c done"
done

echo "$failures failed"
[ "$failures" = 0 ]
