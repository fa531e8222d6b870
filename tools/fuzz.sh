#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz/<label>/*_fuzz.cpp) with clang and
# runs each: `short [LABEL]` for a few seconds each (the tests use this),
# `long [LABEL]` for FUZZ_SECONDS (default 600) each. Every target runs even
# when an earlier one failed; the failures are listed at the end.
set -euo pipefail
mode=${1:-short}
label=${2:-}
root=$(cd "$(dirname "$0")/.." && pwd)
out=${FUZZ_BUILD:-$root/build-fuzz}
secs=${FUZZ_SECONDS:-600}
[ "$mode" = short ] && secs=${FUZZ_SECONDS:-4}
# One configure and build at a time: several short runs may start together.
exec 9>"$root/.fuzz-build.lock" 2>/dev/null || exec 9>/tmp/vantrel-fuzz-build.lock
flock 9
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVANTREL_SANITIZE=address,undefined -DVANTREL_TESTS=OFF -DVANTREL_FUZZ=ON >"$out.configure.log" 2>&1 \
  || { cat "$out.configure.log"; exit 1; }
cmake --build "$out" -j "$(nproc)" --target fuzz_all >"$out.build.log" 2>&1 || { tail -n 60 "$out.build.log"; exit 1; }
flock -u 9
shopt -s nullglob
# The sanitizer keeps freed blocks in a 256 MB quarantine, and its allocator
# keeps each block size's peak: a decoder whose inputs make bitmaps of ever
# new sizes (each freed at once) climbs past 2 GB over millions of runs
# without any leak (flat at 49 MB with no quarantine). A small quarantine
# keeps the limit meaningful; options already set come after and win.
export ASAN_OPTIONS="quarantine_size_mb=16${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
ran=0
failed=()
for f in "$out"/tests/fuzz/fuzz_${label}*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus="$out/corpus/$name"; mkdir -p "$corpus"
  seeds="$root/tests/fuzz/seeds/$name"
  args=("$corpus"); [ -d "$seeds" ] && args+=("$seeds")
  echo "fuzz: $name for ${secs}s"
  # An input that runs a minute is a hang; a large image decoded under the
  # sanitizers on a loaded machine takes several seconds and is not one.
  if "$f" -max_total_time="$secs" -max_len=65536 -rss_limit_mb=2048 -timeout=60 "${args[@]}" >"$out/$name.log" 2>&1; then
    echo "fuzz: $name: $(grep -o 'Done [0-9]* runs' "$out/$name.log" | tail -n 1 || true)"
  else
    tail -n 40 "$out/$name.log"
    echo "fuzz: $name FAILED"
    failed+=("$name")
  fi
  ran=$((ran+1))
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: ${#failed[@]} of $ran target(s) failed: ${failed[*]}"
  exit 1
fi
echo "fuzz: $ran target(s) ran clean"
