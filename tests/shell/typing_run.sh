#!/usr/bin/env bash
# Types into a text box of a game running in a real window on a private X
# server (Xvfb): xdotool clicks the box, types and presses return; the game
# writes out what its box received when input ends. Every case types
# "hellp", a backspace and "o ", then letters outside the keymap. Those are
# typed as xdotool, on-screen keyboards and remote desktops type them: a
# spare key is bound to the letter, pressed, and unbound again a quarter of
# the typing delay later, so the game must turn the press into text within
# that, whatever its frames are doing:
#   plain     the game at the display's pace;
#   between   10 ticks a second (--refresh 10): a press read only at a tick
#             would be read after its key was unbound;
#   drawing   every frame fills the window 40 times on one rasteriser
#             thread (tens of ms a frame), so the main thread spends most
#             of its time waiting for the render thread to take its frames;
#   surface   the frames swap the EGL window surface (VANTREL_PRESENT=surface)
#             of a 6000 x 4000 window: on the software rasteriser each swap
#             sends 96 MB through an X connection, tens of ms, and reads what
#             the server sends on it meanwhile; were it the window's own, a
#             press read there would wait unseen in its queue until the swap
#             is done.
# The press itself is read within milliseconds, but turning it into text
# takes round trips to the X server (the keymap is fetched again after each
# change), which on two cores beside the rest of the suite took up to 20 ms
# and more. So the plain case types as a player's tool does, at 50 ms a
# letter (the key stays bound for 12 ms), and its entry runs alone
# (RUN_SERIAL); between and drawing type at 150 ms a letter (37 ms) beside
# the suite, where a game that reads the display only at its ticks or after
# its frames still loses most letters. A swap holds a press for as long as
# the server takes to read its image, and the window's own round trips wait
# behind those reads too, so load stretches both: the surface case types at
# 100 ms a letter (25 ms), which a swap of that size outlasts, and its entry
# runs alone too.
# usage: typing_run.sh VANTREL GAME [CASE...] (all cases without CASE)
set -uo pipefail
vantrel=$1; game=$2; shift 2
cases=${*:-plain between drawing surface}
work=$(mktemp -d)
. "$(dirname "$0")/x_kit.sh"
trap x_cleanup EXIT
# The single instances live in a private folder of the run's own.
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR=$work/run
# One rasteriser thread: with none, the driver rasterises every context's
# work in the calling thread under one lock, and the main thread's own GL
# work of a frame waits inside the driver for the render thread's frame.
export LP_NUM_THREADS=1
# Latin-1 and Latin Extended-A letters, none of them in the server's keymap.
latin1='öëñàéßøåçüïô' extended='æœýþðłśźąęćń'
# name, how frames reach the window (VANTREL_PRESENT: shm is the default
# way), the fixture's layers, the window's size (960 x 640 as it opens), the
# typing delay in ms, the letters, the run's options
for row in "plain shm 0 960x640 50 $latin1" "between shm 0 960x640 150 $extended --refresh 10" \
    "drawing shm 40 960x640 150 $latin1" "surface surface 0 6000x4000 100 $latin1$extended$latin1$extended"; do
    read -r name present layers size delay letters args <<<"$row"
    [[ " $cases " == *" $name "* ]] || continue
    typed="hello $letters"
    # A screen a little larger than the window.
    start_x "$((${size%x*} + 144))x$((${size#*x} + 96))x24"
    # shellcheck disable=SC2086 # the options are words
    VANTREL_PRESENT=$present TYPING_LAYERS=$layers open_game_window "$game" 'Typing Fixture' --data "$work/$name" $args
    [ "$size" = 960x640 ] || xdotool windowsize --sync "$wid" "${size%x*}" "${size#*x}"
    # Click the middle of the window: inside the box, until the box is active.
    for _ in $(seq 60); do
        xdotool mousemove --window "$wid" "$((${size%x*} / 2))" "$((${size#*x} / 2))" click 1
        for _ in $(seq 10); do grep -q '^ACTIVE' "$work/out" && break 2; pause 0.1; done
    done
    grep -q '^ACTIVE' "$work/out" || { fail "$name: the box never became active"; cat "$work/out"; exit 1; }
    xdotool type 'hellp'
    xdotool key BackSpace
    xdotool type 'o '
    xdotool type --delay "$delay" "$letters"
    xdotool key Return
    wait_lines "$work/out" '^TYPED' 1 "$pid" || fail "$name: input never ended"
    grep -qx "TYPED $typed" "$work/out" || { fail "$name: the box did not receive '$typed'"; grep '^TYPED' "$work/out"; }
    kill -TERM "$pid"
    wait "$pid"
    pid=
    clean_output "$work/out" || { fail "$name: crash report"; cat "$work/out"; }
done
[ "$failures" = 0 ] && echo "PASS"
exit $((failures > 0))
