#!/usr/bin/env bash
# A paused window keeps its picture, read back from the X server itself
# (ImageMagick's import) on a private Xvfb, on both ways frames reach it
# (X shared memory, and VANTREL_PRESENT=surface): the still present fixture
# is focused, then an xlogo window is shown over it and focused (the game
# hears it is paused) and closed: the game's window shows its picture again
# exactly as before; resized to 700 x 700 it shows the stage letterboxed
# in the new size (black bars above and below, the quarter scaled with it),
# and the game is still paused all along.
# usage: window_paused.sh VANTREL GAMES_DIR
set -uo pipefail
vantrel=$1; games=$2
work=$(mktemp -d)
. "$(dirname "$0")/x_kit.sh"
logo=
cleanup() {
    [ -n "$logo" ] && kill "$logo" 2>/dev/null
    x_cleanup
}
trap cleanup EXIT

red='srgb(224,48,16)'; green='srgb(64,192,128)'; black='srgb(0,0,0)'
design_points="100,100=$red 470,310=$red 490,100=$green 100,330=$green 900,600=$green"
# 700 x 700: the 960 x 640 stage is 700 x 467 from row 116 or 117; its red
# quarter is 350 x 233 from there.
letterbox_points="10,50=$black 690,650=$black 100,200=$red 340,340=$red 360,200=$green 690,560=$green"

# shows POINTS PICTURE: every X,Y=COLOUR of POINTS is that colour in PICTURE.
shows() {
    local p
    for p in $1; do
        [ "$(convert "$2" -format "%[pixel:p{${p%%=*}}]" info: 2>/dev/null)" = "${p#*=}" ] || return 1
    done
}

# grab_until NAME CHECK...: grabs the game's window into $work/NAME.png
# until CHECK NAME.png holds; up to 60 s.
grab_until() {
    local name=$1 until=$((SECONDS + 60))
    shift
    while [ "$SECONDS" -lt "$until" ]; do
        import -window "$wid" "$work/$name.png" 2>/dev/null && "$@" "$work/$name.png" && return 0
        pause 0.2
    done
    return 1
}
# same_as PICTURE GRAB: not one pixel of the two differs.
same_as() { [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = 0 ]; }

start_x 1600x1200x24

for path in shared surface; do
    if [ "$path" = shared ]; then
        open_game_window "$games/present" 'Present Fixture' --data "$work/data"
    else
        VANTREL_PRESENT=surface open_game_window "$games/present" 'Present Fixture' --data "$work/data"
    fi
    # The pointer away from every window: the focus does not come back to
    # the game when the window over it goes.
    xdotool mousemove 0 0
    xdotool windowfocus --sync "$wid"
    if ! grab_until "$path-before" shows "$design_points"; then
        fail "$path: the window does not show the stage"
        cat "$work/out"
        kill -TERM "$pid"
        wait "$pid"
        pid=
        continue
    fi

    xlogo -geometry 300x300+300+150 >/dev/null 2>&1 &
    logo=$!
    logo_wid=$(xdotool search --sync --name '^xlogo$' | head -n1)
    xdotool windowfocus --sync "$logo_wid"
    wait_lines "$work/out" '^paused' 1 "$pid" || fail "$path: the game was not paused"
    kill "$logo"
    wait "$logo" 2>/dev/null
    logo=
    if ! grab_until "$path-uncovered" same_as "$work/$path-before.png"; then
        fail "$path: $(compare -metric AE "$work/$path-before.png" "$work/$path-uncovered.png" null: 2>&1) pixels differ after a window passed over the paused game's"
    fi

    xdotool windowsize "$wid" 700 700
    wait_lines "$work/out" '^resized 700 467' 1 "$pid" || fail "$path: no resize to the 700 x 467 view"
    grab_until "$path-letterbox" shows "$letterbox_points" || fail "$path: the paused window is not letterboxed after a resize"
    grep -q '^resumed' "$work/out" && fail "$path: the game resumed during the checks"

    kill -TERM "$pid"
    wait "$pid"
    pid=
    clean_output "$work/out" || { fail "$path: crash report"; cat "$work/out"; }
done

echo "$failures failed"
[ "$failures" = 0 ]
