#!/usr/bin/env bash
# What the desktop tells a game in a window on a private X server (Xvfb),
# driven from outside:
#   - a window turned from 960 x 640 to 640 x 960 and back makes
#     on_orientation_changed run with 1, then 4; with a landscape-only mask
#     it runs neither way and the stage stays landscape, letterboxed
#     (640 x 427);
#   - --open-url to a game not yet running starts it and its social object
#     handles the URL (a login's return opens the session: "status 3 TOKEN");
#     --open-url to the running game hands the URL over and ends; a plain
#     second start brings the window to the front and ends; a URL of an
#     undeclared scheme is refused and reaches no game;
#   - a memory pressure notification (a FIFO standing in for the kernel's
#     descriptor) reaches the memory-warning hook once for two notifications
#     within 10 s;
#   - --install-desktop writes the desktop entry with the schemes and the
#     --open-url command.
#   - a portrait-only game's window opens upright, 640 x 960 (scaled to
#     fit a smaller screen), on a 640 x 960 stage, and the game hears
#     orientation 1; a landscape-only game's opens 960 x 640 and hears 4;
#     a headless run gives each the same stage, view and orientation;
# usage: desktop_events.sh VANTREL GAMES_DIR
set -uo pipefail
vantrel=$1; games=$2
work=$(mktemp -d)
. "$(dirname "$0")/x_kit.sh"
trap x_cleanup EXIT
# The single instances live in a private folder of the run's own.
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR=$work/run
game=$games/desktop

# window_of TITLE: the id of the window with that title (waits up to 60 s).
window_of() {
    local wid=
    for _ in $(seq 600); do
        wid=$(xdotool search --name "^$1\$" 2>/dev/null | head -n1)
        [ -n "$wid" ] && break
        pause 0.1
    done
    echo "$wid"
}
# close_game: ends the game in order (SIGTERM: on_close runs, status 143)
# and waits for the program's end; rc is 0 when it ended so.
close_game() {
    kill -TERM "$pid"
    wait "$pid"
    rc=$?
    pid=
    [ "$rc" = 143 ] && grep -q '^closed$' "$work/out" && rc=0
}

# --- The window a game opens in, by the orientations it allows.
cp -r "$game" "$work/landscape"
sed -i -e 's/^UISupportedInterfaceOrientations=.*/UISupportedInterfaceOrientations=UIInterfaceOrientationLandscapeLeft UIInterfaceOrientationLandscapeRight/' \
    -e 's/^CFBundleIdentifier=.*/CFBundleIdentifier=org.vantrel.test.landscape/' "$work/landscape/app.properties"
cp -r "$game" "$work/portrait"
sed -i -e 's/^UISupportedInterfaceOrientations=.*/UISupportedInterfaceOrientations=UIInterfaceOrientationPortrait/' \
    -e 's/^CFBundleIdentifier=.*/CFBundleIdentifier=org.vantrel.test.portrait/' "$work/portrait/app.properties"
# screen, game, the window's size, what the game hears: orientation, stage.
for case in "1600x1200 portrait 640x960 1 640 960" "1024x768 portrait 512x768 1 640 960" \
    "1600x1200 landscape 960x640 4 960 640"; do
    read -r screen folder size heard stage_w stage_h <<<"$case"
    start_x "${screen}x24"
    : >"$work/out"
    "$vantrel" "$work/$folder" >"$work/out" 2>&1 &
    pid=$!
    wait_lines "$work/out" '^ready' || fail "$case: the fixture never got ready"
    wid=$(window_of 'Desktop Events Fixture')
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    [ "${WIDTH}x$HEIGHT" = "$size" ] || fail "$case: the window opened ${WIDTH}x$HEIGHT"
    grep -q "^ready network [0-9]* orientation $heard stage $stage_w $stage_h\$" "$work/out" ||
        { fail "$case: the game heard another orientation or stage"; grep '^ready' "$work/out"; }
    close_game
    [ "$rc" = 0 ] || fail "$case: status $rc"
    # Headless, the same stage and orientation, in a view of the stage's size.
    "$vantrel" --headless "$work/$folder" --frames 6 --screenshot "$work/shot.png" >"$work/out" 2>&1 ||
        fail "$case: the headless run failed"
    grep -q "^ready network [0-9]* orientation $heard stage $stage_w $stage_h\$" "$work/out" ||
        { fail "$case: headless, the game heard another orientation or stage"; grep '^ready' "$work/out"; }
    [ "$(identify -format '%wx%h' "$work/shot.png" 2>/dev/null)" = "${stage_w}x$stage_h" ] ||
        fail "$case: the headless view is not the stage's size"
done

start_x 1600x1200x24

# --- Orientation, with the fixture's mask and with a landscape-only copy.
for case in "$game:1" "$work/landscape:none"; do
    folder=${case%:*}; expect=${case##*:}
    : >"$work/out"
    "$vantrel" "$folder" >"$work/out" 2>&1 &
    pid=$!
    wait_lines "$work/out" '^ready' || fail "$folder: the fixture never got ready"
    wid=$(window_of 'Desktop Events Fixture')
    [ -n "$wid" ] || fail "$folder: no window"
    xdotool windowsize "$wid" 960 640
    xdotool windowsize "$wid" 640 960
    # The stage keeps its landscape shape in the portrait window: 640 x 427.
    wait_lines "$work/out" '^resized 640 427' || fail "$folder: the portrait window does not letterbox the stage"
    [ "$expect" = 1 ] && { wait_lines "$work/out" '^orientation 1$' || fail "$folder: no on_orientation_changed(1)"; }
    # Back to landscape: the turn back is heard as 4 by a game that heard
    # the portrait one; a landscape-only game never left landscape.
    n=$(grep -c '^resized 960 640' "$work/out")
    xdotool windowsize "$wid" 960 640
    wait_lines "$work/out" '^resized 960 640' $((n + 1)) || fail "$folder: the window did not turn back"
    [ "$expect" = 1 ] && { wait_lines "$work/out" '^orientation 4$' || fail "$folder: no on_orientation_changed(4) on the way back"; }
    close_game
    [ "$rc" = 0 ] || fail "$folder: status $rc"
    clean_output "$work/out" || fail "$folder: crash report"
    if [ "$expect" = none ]; then
        ! grep -q '^orientation' "$work/out" || fail "a landscape-only game heard a rotation"
    else
        [ "$(grep -c '^orientation' "$work/out")" = 2 ] || fail "the two turns were not heard once each"
    fi
    grep -q "^orientation\|^resized" "$work/out" || cat "$work/out"
done

# --- A URL of an undeclared scheme: refused before anything starts.
"$vantrel" --open-url 'evil://x' "$game" >"$work/refused" 2>&1
rc=$?
[ "$rc" = 2 ] || fail "an undeclared scheme: status $rc"
grep -q "does not take URLs of the scheme 'evil'" "$work/refused" || { fail "no refusal message"; cat "$work/refused"; }
xdotool search --name '^Desktop Events Fixture$' >/dev/null 2>&1 && fail "a refused URL started the game"

# --- --open-url to a game not yet running: the launch's URL. The memory
# pressure stand-in is a FIFO the test writes to.
mkfifo "$work/pressure"
: >"$work/out"
VANTREL_MEMORY_PRESSURE_SOURCE=$work/pressure \
    "$vantrel" --open-url 'fb4242://authorize#access_token=launchtoken' "$game" >"$work/out" 2>&1 &
pid=$!
wait_lines "$work/out" '^status 3 launchtoken$' || { fail "the launch's URL did not reach the social object"; cat "$work/out"; }
grep -q '^Received Event OpenUrl:fb4242://authorize$' "$work/out" || fail "the launch's URL was not logged (without its fragment)"
grep -q 'launchtoken' <(grep -v '^status' "$work/out") && fail "the URL's token was logged"

# --- Memory pressure: two notifications within 10 s, one warning. The
# hand-over below is answered from the loop only after the second
# notification, written before it, was read.
echo 1 >"$work/pressure"
wait_lines "$work/out" '^Memory Warning =============================================$' || fail "no memory warning"
echo 2 >"$work/pressure"

# --- --open-url to the running game: handed over, the second process ends.
"$vantrel" --open-url 'fb4242://authorize#access_token=secondtoken' "$game" >"$work/second" 2>&1
rc=$?
[ "$rc" = 0 ] || { fail "the hand-over: status $rc"; cat "$work/second"; }
grep -q 'which handled it' "$work/second" || { fail "the hand-over was not reported as handled"; cat "$work/second"; }
wait_lines "$work/out" '^status 3 secondtoken$' || { fail "the handed-over URL did not reach the social object"; cat "$work/out"; }
# The game's own scheme reaches the game, which does not claim it.
"$vantrel" --open-url=vantreltest://pay?bill=7 "$game" >"$work/second" 2>&1
rc=$?
[ "$rc" = 0 ] && grep -q 'which did not handle it' "$work/second" || { fail "the game's own scheme: status $rc"; cat "$work/second"; }
# Refused before it is sent: the running game never hears it.
"$vantrel" --open-url 'evil://x' "$game" >"$work/second" 2>&1
[ $? = 2 ] || fail "an undeclared scheme to the running game was not refused"
grep -q 'OpenUrl:evil' "$work/out" && fail "the running game heard an undeclared scheme"
# A plain second start wakes the first and ends.
"$vantrel" "$game" >"$work/second" 2>&1
rc=$?
[ "$rc" = 0 ] && grep -q 'already runs' "$work/second" || { fail "a second start: status $rc"; cat "$work/second"; }
[ "$(xdotool search --name '^Desktop Events Fixture$' | wc -l)" = 1 ] || fail "a second window opened"

close_game
[ "$rc" = 0 ] || fail "the URL run: status $rc"
clean_output "$work/out" || fail "the URL run: crash report"
[ "$(grep -c '^Memory Warning' "$work/out")" = 1 ] || { fail "not exactly one memory warning"; cat "$work/out"; }
grep -q 'memory pressure is not followed' "$work/out" && fail "the memory pressure stand-in was not watched"

# --- Without a stand-in the kernel's notification is armed.
: >"$work/out"
"$vantrel" "$game" >"$work/out" 2>&1 &
pid=$!
wait_lines "$work/out" '^ready' || fail "the fixture never got ready"
close_game
grep -q 'memory pressure is not followed' "$work/out" && { fail "the kernel's memory pressure was not armed"; cat "$work/out"; }
grep -q 'network changes are not followed' "$work/out" && fail "the route-netlink socket was not had"

# --- The desktop entry.
XDG_DATA_HOME=$work/share "$vantrel" --install-desktop "$game" >"$work/entry" 2>&1
rc=$?
entry=$work/share/applications/vantrel-org.vantrel.test.desktop.desktop
[ "$rc" = 0 ] && [ -f "$entry" ] || { fail "no desktop entry (status $rc)"; cat "$work/entry"; }
if [ -f "$entry" ]; then
    grep -qx 'MimeType=x-scheme-handler/fb4242;x-scheme-handler/vantreltest;' "$entry" || fail "the entry's MimeType"
    grep -qx 'Name=Desktop Events Fixture' "$entry" || fail "the entry's Name"
    grep -qx "Exec=\"$(readlink -f "$vantrel")\" --open-url=%u \"$(readlink -f "$game")\"" "$entry" ||
        { fail "the entry's Exec"; cat "$entry"; }
    # The Exec line, expanded as a desktop does for a URL, hands it to the game.
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$entry" || fail "the entry does not validate"
    fi
fi

[ "$failures" = 0 ] && echo "PASS"
exit $((failures > 0))
