#!/usr/bin/env bash
# How a window's frames reach the X server, read back from the server itself
# (ImageMagick's import) on a private Xvfb, where Mesa renders in software:
#   - by default they go through X shared memory (the program says so), and
#     the window shows the stage with its rows top first and its colours as
#     drawn (a red quarter at the top left of a green stage);
#   - after a resize to 1200 x 1000 the stage is letterboxed: black bars of
#     100 pixels above and below, the quarter scaled with it;
#   - VANTREL_PRESENT=surface swaps the EGL window surface instead (the
#     program says so), and the window's pictures are the same to the pixel;
#   - the still stage is presented again without drawing it through shared
#     memory (--report-frames counts such frames when the run ends), and
#     the resize still draws the letterboxed picture; the surface's swaps
#     draw every frame.
# usage: window_present.sh VANTREL GAMES_DIR
set -uo pipefail
vantrel=$1; games=$2
work=$(mktemp -d)
. "$(dirname "$0")/x_kit.sh"
trap x_cleanup EXIT

# Window pixels and the colours they must show: the quarter is the design
# rectangle (0, 0, 480, 320) in 0xe03010, the stage 0x40c080, bars black.
red='srgb(224,48,16)'; green='srgb(64,192,128)'; black='srgb(0,0,0)'
design_points="100,100=$red 470,310=$red 490,100=$green 100,330=$green 900,600=$green"
# 1200 x 1000: the 960 x 640 stage at 1.25 is 1200 x 800 from row 100.
letterbox_points="10,50=$black 600,990=$black 100,200=$red 590,490=$red 610,200=$green 1100,850=$green"

# shows PICTURE POINTS: every X,Y=COLOUR of POINTS is that colour in PICTURE.
shows() {
    local p
    for p in $2; do
        [ "$(convert "$1" -format "%[pixel:p{${p%%=*}}]" info: 2>/dev/null)" = "${p#*=}" ] || return 1
    done
}

# grab_until NAME POINTS: grabs the window into $work/NAME.png until it
# shows POINTS (frames are put some time after the event that asks for
# them); up to 60 s.
grab_until() {
    local until=$((SECONDS + 60))
    while [ "$SECONDS" -lt "$until" ]; do
        import -window "$wid" "$work/$1.png" 2>/dev/null && shows "$work/$1.png" "$2" && return 0
        pause 0.2
    done
    return 1
}

start_x 1600x1200x24

for path in shared surface; do
    if [ "$path" = shared ]; then
        said='through X shared memory'
        open_game_window "$games/present" 'Present Fixture' --data "$work/data" --report-frames
    else
        said='through the EGL window surface'
        VANTREL_PRESENT=surface open_game_window "$games/present" 'Present Fixture' --data "$work/data" --report-frames
    fi
    grep -q "the window shows its frames $said" "$work/out" || { fail "$path: not presented $said"; cat "$work/out"; }
    grab_until "$path-design" "$design_points" || fail "$path: the window does not show the stage as drawn"
    xdotool windowsize "$wid" 1200 1000
    wait_lines "$work/out" '^resized 1200 800' 1 "$pid" || fail "$path: no resize to the 1200 x 800 view"
    grab_until "$path-letterbox" "$letterbox_points" || fail "$path: the resized window is not letterboxed"
    kill -TERM "$pid"
    wait "$pid"
    rc=$?
    pid=
    [ "$rc" = 143 ] || fail "$path: status $rc"
    again=$(sed -n 's/^vantrel: frames presented again unchanged, not drawn: \([0-9]*\) of [0-9]*$/\1/p' "$work/out")
    if [ -z "$again" ]; then
        fail "$path: no count of frames presented again"; cat "$work/out"
    elif [ "$path" = shared ] && [ "$again" = 0 ]; then
        fail "shared: the still stage was drawn anew every frame"
    elif [ "$path" = surface ] && [ "$again" != 0 ]; then
        fail "surface: $again frames not drawn, though a swap may lose the picture"
    fi
    clean_output "$work/out" || { fail "$path: crash report"; cat "$work/out"; }
done

# The two ways give the same pictures.
for shot in design letterbox; do
    diff=$(compare -metric AE "$work/shared-$shot.png" "$work/surface-$shot.png" null: 2>&1)
    [ "$diff" = 0 ] || fail "$shot: the shared-memory picture differs from the surface's in $diff pixels"
done

echo "$failures failed"
[ "$failures" = 0 ]
