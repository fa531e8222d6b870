#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz/<label>/*_fuzz.cpp) with clang and
# runs each: `short [LABEL]` for a few seconds each (a quick look by hand;
# `make test` replays the seeds in its own build: tests/fuzz/replay.cmake),
# `long [LABEL]` for FUZZ_SECONDS (default 600) each. Every target runs even
# when an earlier one failed; the failures are listed at the end.
# FUZZ_JOBS targets run at once (default 1, one after another): each target
# is one process, so the whole long run takes about
# targets x FUZZ_SECONDS / FUZZ_JOBS. Crashing inputs are kept in
# $FUZZ_BUILD/artifacts/, each target's log in $FUZZ_BUILD/<target>.log.
set -euo pipefail
mode=${1:-short}
label=${2:-}
root=$(cd "$(dirname "$0")/.." && pwd)
out=${FUZZ_BUILD:-$root/build-fuzz}
secs=${FUZZ_SECONDS:-600}
[ "$mode" = short ] && secs=${FUZZ_SECONDS:-4}
jobs=${FUZZ_JOBS:-1}
case "$jobs" in ''|*[!0-9]*|0) echo "fuzz: FUZZ_JOBS must be a positive whole number" >&2; exit 2;; esac
build_jobs=$(nproc); [ "$build_jobs" -gt 4 ] && build_jobs=4
# One configure and build at a time: several short runs may start together.
exec 9>"$root/.fuzz-build.lock" 2>/dev/null || exec 9>/tmp/vantrel-fuzz-build.lock
flock 9
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVANTREL_SANITIZE=address,undefined -DVANTREL_TESTS=OFF -DVANTREL_FUZZ=ON >"$out.configure.log" 2>&1 \
  || { cat "$out.configure.log"; exit 1; }
cmake --build "$out" -j "$build_jobs" --target fuzz_all >"$out.build.log" 2>&1 || { tail -n 60 "$out.build.log"; exit 1; }
flock -u 9
shopt -s nullglob
# The sanitizer keeps freed blocks in a 256 MB quarantine, and its allocator
# keeps each block size's peak: a decoder whose inputs make bitmaps of ever
# new sizes (each freed at once) climbs past 2 GB over millions of runs
# without any leak (flat at 49 MB with no quarantine). A small quarantine
# keeps the limit meaningful; options already set come after and win.
export ASAN_OPTIONS="quarantine_size_mb=16${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
mkdir -p "$out/artifacts"

# Runs one target; its verdict goes to $out/<name>.status (0 clean).
run_one() {
  local f=$1 name corpus seeds args rc=0
  name=$(basename "$f")
  corpus="$out/corpus/$name"; mkdir -p "$corpus"
  seeds="$root/tests/fuzz/seeds/$name"
  args=("$corpus"); [ -d "$seeds" ] && args+=("$seeds")
  echo "fuzz: $name for ${secs}s"
  # An input that runs a minute is a hang; a large image decoded under the
  # sanitizers on a loaded machine takes several seconds and is not one.
  "$f" -max_total_time="$secs" -max_len=65536 -rss_limit_mb=2048 -timeout=60 \
    -artifact_prefix="$out/artifacts/$name-" "${args[@]}" >"$out/$name.log" 2>&1 || rc=$?
  if [ "$rc" -eq 0 ]; then
    echo "fuzz: $name: $(grep -o 'Done [0-9]* runs' "$out/$name.log" | tail -n 1 || true)"
  else
    # One block per target, so parallel runs do not interleave their tails.
    { tail -n 40 "$out/$name.log"; echo "fuzz: $name FAILED"; } | flock "$out/artifacts" cat
  fi
  echo "$rc" >"$out/$name.status"
}

names=()
running=0
for f in "$out"/tests/fuzz/fuzz_${label}*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  names+=("$name")
  rm -f "$out/$name.status"
  if [ "$jobs" -le 1 ]; then
    run_one "$f"
  else
    [ "$running" -ge "$jobs" ] && { wait -n || true; running=$((running-1)); }
    run_one "$f" &
    running=$((running+1))
  fi
done
wait || true
failed=()
for name in "${names[@]}"; do
  [ "$(cat "$out/$name.status" 2>/dev/null || echo missing)" = 0 ] || failed+=("$name")
done
ran=${#names[@]}
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: ${#failed[@]} of $ran target(s) failed: ${failed[*]}"
  exit 1
fi
echo "fuzz: $ran target(s) ran clean"
