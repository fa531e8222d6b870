#!/usr/bin/env bash
# The threaded parts under ThreadSanitizer: configures BUILD_DIR with
# -DVANTREL_SANITIZE=thread (once), builds only test_threads there (the
# libraries below the shell, the shell's threaded units and their tests;
# tests/threads.cmake), and runs its cases FILTER. A report fails the run.
# usage: run_tsan.sh SOURCE_DIR BUILD_DIR FILTER
set -uo pipefail
src=$1; build=$2; filter=$3
jobs=${VANTREL_TSAN_JOBS:-$(nproc)}
[ "$jobs" -gt 4 ] && jobs=4
# One configure and build at a time in BUILD_DIR.
mkdir -p "$build"
exec 9>"$build/.tsan-build.lock"
flock 9
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=thread \
        >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; echo "FAIL the ThreadSanitizer configure"; exit 1; }
fi
cmake --build "$build" -j "$jobs" --target test_threads >"$build/build.log" 2>&1 ||
    { tail -n 60 "$build/build.log"; echo "FAIL the ThreadSanitizer build"; exit 1; }
flock -u 9
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$src/tests/shell/tsan.supp${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
"$build/tests/test_threads" --gtest_filter="$filter" || { echo "FAIL the threaded parts under ThreadSanitizer"; exit 1; }
