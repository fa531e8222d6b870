#!/usr/bin/env bash
# A headless run draws every tick's frame: the main thread waits for the
# render thread's take of a frame before it commits the next one, so
# --report-frames counts as many frames drawn as ticks (or all but one),
# with a busy scene (the render thread slower than the ticks) and with an
# empty stage (ticks far faster than the render thread's start). The game's
# clock stays the run's fixed frame time: the dt its ticks saw adds up to
# (ticks - 1) x 16 ms.
# usage: frames_drawn.sh VANTREL GAME
set -uo pipefail
vantrel=$1; game=$2
. "$(dirname "$0")/headless_kit.sh"
# rectangles ticks
for case in "3000 60" "0 200"; do
    set -- $case
    n=$1; ticks=$2
    BUSY_N=$n "$vantrel" --headless "$game" --data "$work/data" --frames "$ticks" --report-frames \
        >"$work/out" 2>"$work/err"
    rc=$?
    [ "$rc" = 0 ] || { fail "$n rectangles: status $rc"; cat "$work/err"; continue; }
    drawn=$(sed -n "s/^vantrel: frames drawn: \([0-9]*\) of $ticks ticks\$/\1/p" "$work/err")
    if [ -z "$drawn" ]; then
        fail "$n rectangles: no count of frames drawn of $ticks ticks"; cat "$work/err"
    elif [ "$drawn" -lt $((ticks - 1)) ] || [ "$drawn" -gt "$ticks" ]; then
        fail "$n rectangles: $drawn frames drawn of $ticks ticks"
    fi
    want=$(awk -v t="$ticks" 'BEGIN { printf "ticks %d dt %.4f", t, (t - 1) * 0.016 }')
    grep -qx "$want" "$work/out" || { fail "$n rectangles: the game saw '$(cat "$work/out")', not '$want'"; }
done
echo "$failures failed"
[ "$failures" = 0 ]
