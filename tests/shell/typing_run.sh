#!/usr/bin/env bash
# Types into a text box of a game running in a real window on a private X
# server (Xvfb): xdotool clicks the box, types "hellp", a backspace and
# "o ", then letters outside the keymap, and presses return; the game writes
# out what its box received when input ends. The letters outside the keymap
# are typed as xdotool, on-screen keyboards and remote desktops type them
# (vantrel_x_type): a spare key is bound to the letter, pressed, and unbound
# again a moment later, so the game must turn the press into text within that
# moment, whatever its frames are doing. Turning a press into text takes
# round trips to the X server (the keymap is fetched again after each
# change), which a loaded machine stretches to tens of milliseconds, so each
# key stays bound for HOLD ms, several times that; the ways a game can read
# the press too late are each made slower by as much:
#   plain     the game at the display's pace;
#   between   one tick a second (--refresh 1): a press read only at a tick
#             would be read after its key was unbound;
#   drawing   every frame fills the window hundreds of times on one
#             rasteriser thread (over a second a frame), so the main thread
#             spends most of its time waiting for the render thread to take
#             its frames: a press read only between frames comes too late;
#   surface   the frames swap the EGL window surface (VANTREL_PRESENT=surface)
#             through a display (x_throttle.py) that passes each connection's
#             requests at RATE bytes a second, so each swap takes over a second and
#             reads what the server sends on its connection meanwhile; were
#             it the window's own connection, a press read there would wait
#             unseen in its queue until the swap is done.
# The plain case then closes the game (SIGTERM) while its box takes text.
# usage: typing_run.sh VANTREL GAME X_TYPE [CASE...] (all cases without CASE)
set -uo pipefail
vantrel=$1; game=$2; x_type=$3; shift 3
cases=${*:-plain between drawing surface}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
. "$here/x_kit.sh"
proxy_pid=
trap '[ -n "$proxy_pid" ] && kill "$proxy_pid" 2>/dev/null; x_cleanup' EXIT
# The single instances live in a private folder of the run's own.
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR=$work/run
# One rasteriser thread: with none, the driver rasterises every context's
# work in the calling thread under one lock, and the main thread's own GL
# work of a frame waits inside the driver for the render thread's frame.
export LP_NUM_THREADS=1
HOLD=${TYPING_HOLD_MS:-300} GAP=${TYPING_GAP_MS:-60} RATE=2000000
# Latin-1 and Latin Extended-A letters, none of them in the server's keymap.
latin1='öëñàéßøåçüïô' extended='æœýþðłśźąęćń'
# activate N: clicks the middle of the window (inside the box) until the
# game has said N times that its box is active.
activate() {
    local n
    for _ in $(seq 60); do
        xdotool mousemove --window "$wid" 480 320 click 1
        for _ in $(seq 10); do
            n=$(grep -c '^ACTIVE' "$work/out")
            [ "$n" -ge "$1" ] && return 0
            pause 0.1
        done
    done
    fail "$name: the box never became active"
    cat "$work/out"
    exit 1
}
# name, how frames reach the window (VANTREL_PRESENT: shm is the default
# way), the fixture's layers, whether the game's display is throttled, the
# letters, the run's options
for row in "plain shm 0 no $latin1" "between shm 0 no $extended --refresh 1" \
    "drawing shm 800 no $latin1" "surface surface 0 yes $extended"; do
    read -r name present layers throttled letters args <<<"$row"
    [[ " $cases " == *" $name "* ]] || continue
    typed="hello $letters"
    start_x 1104x736x24
    game_display=$DISPLAY
    if [ "$throttled" = yes ]; then
        python3 "$here/x_throttle.py" "$RATE" >"$work/proxy" &
        proxy_pid=$!
        wait_lines "$work/proxy" '^[0-9]+$' 1 "$proxy_pid" 60 || { fail "$name: the throttled display never started"; exit 1; }
        game_display=:$(head -n1 "$work/proxy")
    fi
    # shellcheck disable=SC2086 # the options are words
    DISPLAY=$game_display VANTREL_PRESENT=$present TYPING_LAYERS=$layers \
        open_game_window "$game" 'Typing Fixture' --data "$work/$name" $args
    activate 1
    xdotool type 'hellp'
    xdotool key BackSpace
    xdotool type 'o '
    "$x_type" "$HOLD" "$GAP" "$letters" || fail "$name: the letters could not be typed"
    xdotool key Return
    wait_lines "$work/out" '^TYPED' 1 "$pid" || fail "$name: input never ended"
    grep -qx "TYPED $typed" "$work/out" || { fail "$name: the box did not receive '$typed'"; grep '^TYPED' "$work/out"; }
    # The plain game is closed while its box takes text again: the box
    # leaves the stage after the window has gone, and the game must end
    # cleanly.
    [ "$name" = plain ] && activate 2
    kill -TERM "$pid"
    wait "$pid"
    pid=
    clean_output "$work/out" || { fail "$name: crash report"; cat "$work/out"; }
    [ -n "$proxy_pid" ] && kill "$proxy_pid" 2>/dev/null && wait "$proxy_pid" 2>/dev/null
    proxy_pid=
done
[ "$failures" = 0 ] && echo "PASS"
exit $((failures > 0))
