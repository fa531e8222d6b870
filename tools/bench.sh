#!/usr/bin/env bash
# Runs every benchmark program of the benchmark build; each prints its
# results as ratios to a peer measured in the same run.
set -euo pipefail
build=${1:-build-bench}
shopt -s nullglob
status=0
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" || status=1
done
exit $status
