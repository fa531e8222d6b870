#!/usr/bin/env bash
# A frame in which nothing changed is presented again without being drawn,
# and a frame in which anything changed is drawn. The fixture game
# (games/still) runs headless for 20 ticks, its one change (STILL_CASE) on
# tick 10; for each case:
#   - --report-frames counts the frames presented again unchanged: all but
#     the first frame and the frames with a change (a blink is two: there
#     and back), up to two fewer (a frame passed by; a frame drawn because
#     the main thread's GL work for the next tick had begun when it was
#     compared);
#   - with VANTREL_SKIP_UNCHANGED=0 it counts none, and the screenshots of
#     both runs are the same to the byte;
#   - a change that shows at the end (not a blink) makes another picture
#     than the still scene's, also when only the texels of the image
#     changed (blurred in place: the same node, texture and vertices).
# usage: still_frames.sh VANTREL GAME
set -uo pipefail
vantrel=$1; game=$2
. "$(dirname "$0")/headless_kit.sh"
ticks=20
# case  frames-with-a-change  shows-at-the-end
cases="still:0:no move:1:yes blink:2:no backcolor:1:yes text:1:yes blur:1:yes"

# run CASE SKIP: runs the case (SKIP: VANTREL_SKIP_UNCHANGED) into
# $work/CASE-SKIP.png; prints the frames drawn and those presented again,
# or nothing when the run failed.
run() {
    local err=$work/$1-$2.err
    STILL_CASE=$1 STILL_AT=10 VANTREL_SKIP_UNCHANGED=$2 "$vantrel" --headless "$game" --data "$work/data-$1-$2" \
        --frames $ticks --report-frames --screenshot "$work/$1-$2.png" >/dev/null 2>"$err" ||
        { fail "$1 (skip $2): status $?"; cat "$err"; return; }
    local drawn again
    drawn=$(sed -n "s/^vantrel: frames drawn: \([0-9]*\) of $ticks ticks\$/\1/p" "$err")
    again=$(sed -n "s/^vantrel: frames presented again unchanged, not drawn: \([0-9]*\) of $drawn\$/\1/p" "$err")
    [ -n "$drawn" ] && [ -n "$again" ] || { fail "$1 (skip $2): no counts of frames"; cat "$err"; return; }
    echo "$drawn $again"
}

for c in $cases; do
    IFS=: read -r name changes shows <<<"$c"
    set -- $(run "$name" 1)
    if [ $# = 2 ]; then
        drawn=$1; again=$2
        most=$((drawn - 1 - changes))
        [ "$again" -le "$most" ] && [ "$again" -ge $((most - 2)) ] ||
            fail "$name: $again of $drawn frames presented again unchanged (want $((most - 2)) to $most)"
    fi
    set -- $(run "$name" 0)
    [ $# = 2 ] && [ "$2" != 0 ] && fail "$name: $2 frames presented again with VANTREL_SKIP_UNCHANGED=0"
    cmp -s "$work/$name-1.png" "$work/$name-0.png" || fail "$name: the picture differs from the one drawn every frame"
    if [ "$shows" = yes ] && cmp -s "$work/$name-1.png" "$work/still-1.png"; then
        fail "$name: the change does not show"
    fi
done
echo "$failures failed"
[ "$failures" = 0 ]
