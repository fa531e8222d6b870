#!/usr/bin/env bash
# A headless run stopped by SIGTERM or SIGINT shuts down in order: on_close
# runs, nothing is left in the temporary folder, the run's files stay in its
# --data folder, and the status is 128 + the signal.
# usage: headless_signal.sh VANTREL GAME
set -uo pipefail
vantrel=$1; game=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work/tmp ALSOFT_DRIVERS=null
mkdir -p "$TMPDIR"
failures=0
for sig in TERM INT; do
    : >"$work/out"
    "$vantrel" --headless "$game" --data "$work/data-$sig" --frames 100000000 >"$work/out" 2>&1 &
    pid=$!
    for _ in $(seq 600); do grep -q '^ready' "$work/out" && break; sleep 0.1; done
    kill -"$sig" "$pid"
    wait "$pid"
    rc=$?
    want=$((128 + $(kill -l "$sig")))
    [ "$rc" = "$want" ] || { echo "FAIL SIG$sig: status $rc (want $want)"; failures=$((failures + 1)); }
    grep -q '^closed' "$work/out" || { echo "FAIL SIG$sig: on_close did not run"; failures=$((failures + 1)); }
    left=$(find "$TMPDIR" -mindepth 1 | wc -l)
    [ "$left" = 0 ] || { echo "FAIL SIG$sig: $left temporary file(s) left"; failures=$((failures + 1)); }
    [ -d "$work/data-$sig/data/document" ] || { echo "FAIL SIG$sig: no writable roots under --data"; failures=$((failures + 1)); }
done
echo "$failures failed"
[ "$failures" = 0 ]
