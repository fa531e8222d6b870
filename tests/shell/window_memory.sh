#!/usr/bin/env bash
# A window frees what it draws: on a private Xvfb, where Mesa renders in
# software and frames go through X shared memory, a game that makes, draws
# and drops a picture over 256 pixels every frame keeps its resident size
# flat (tests/shell/games/churn). The pictures are drawn on the render
# thread's context and let go of on the main thread's; the run is unpaced
# and the sanitizer's quarantine small, so that a picture that is never
# freed (1 MB a frame) shows in a few hundred frames. Cases (CHURN_CASE):
#   texture  a 512 x 512 texture
#   blur     a blurred picture (a filter pass into a new texture)
# usage: window_memory.sh VANTREL GAME_DIR
set -uo pipefail
vantrel=$1; game=$2
work=$(mktemp -d)
. "$(dirname "$0")/x_kit.sh"
trap x_cleanup EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=4"
# The growth allowed between the two counts (200 frames apart): a leak of
# the pictures passes it several times over.
limit_kb=$((48 * 1024))
from=60; to=260

start_x 1280x800x24
for kind in texture blur; do
    : >"$work/out"
    CHURN_CASE=$kind CHURN_FROM=$from CHURN_TO=$to \
        "$vantrel" --data "$work/data" --refresh 0 --frames $((to + 2)) "$game" >"$work/out" 2>&1 &
    pid=$!
    wait_lines "$work/out" "^rss $to " 1 "$pid" || { fail "$kind: no count at frame $to"; cat "$work/out"; }
    wait "$pid"
    rc=$?
    pid=
    [ "$rc" = 0 ] || { fail "$kind: status $rc"; cat "$work/out"; }
    grep -q 'the window shows its frames through X shared memory' "$work/out" ||
        fail "$kind: not presented through X shared memory"
    a=$(sed -n "s/^rss $from \([0-9]*\)$/\1/p" "$work/out")
    b=$(sed -n "s/^rss $to \([0-9]*\)$/\1/p" "$work/out")
    if [ -n "$a" ] && [ -n "$b" ]; then
        echo "$kind: ${a} kB at frame $from, ${b} kB at frame $to"
        [ $((b - a)) -le "$limit_kb" ] || fail "$kind: grew $(((b - a) / 1024)) MB in $((to - from)) frames"
    fi
    clean_output "$work/out" || { fail "$kind: crash report"; cat "$work/out"; }
done

echo "$failures failed"
[ "$failures" = 0 ]
