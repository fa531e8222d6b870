#!/usr/bin/env bash
# A headless run stopped by SIGTERM or SIGINT shuts down in order: on_close
# runs, nothing is left in the temporary folder, the run's files stay in its
# --data folder, and the status is 128 + the signal.
# usage: headless_signal.sh VANTREL GAME
set -uo pipefail
vantrel=$1; game=$2
. "$(dirname "$0")/headless_kit.sh"
for sig in TERM INT; do
    : >"$work/out"
    "$vantrel" --headless "$game" --data "$work/data-$sig" --frames 100000000 >"$work/out" 2>&1 &
    pid=$!
    wait_lines "$work/out" '^ready' 1 "$pid"
    kill -"$sig" "$pid"
    wait "$pid"
    rc=$?
    want=$((128 + $(kill -l "$sig")))
    [ "$rc" = "$want" ] || fail "SIG$sig: status $rc (want $want)"
    grep -q '^closed' "$work/out" || fail "SIG$sig: on_close did not run"
    left=$(find "$TMPDIR" -mindepth 1 | wc -l)
    [ "$left" = 0 ] || fail "SIG$sig: $left temporary file(s) left"
    [ -d "$work/data-$sig/data/document" ] || fail "SIG$sig: no writable roots under --data"
done
echo "$failures failed"
[ "$failures" = 0 ]
