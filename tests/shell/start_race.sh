#!/usr/bin/env bash
# One-frame headless starts in a player's plain environment (neither
# ALSOFT_LOGLEVEL nor ALSOFT_DRIVERS set, as a shell has it): RUNS starts,
# JOBS at a time, and every one ends with status 0, without a crash or a
# sanitizer's report, and with no line of the sound libraries but the
# device's start and close (the program's main picks the silent output a
# headless run needs; every other test sets it in the environment). The
# render thread's GL driver reads the environment while the main thread
# opens the sound device: an environment changed then (setenv moves it) is
# freed under the reader, about one start in seventy on some machines
# (the source check core.environment_writes finds such a change at once;
# the long run, in make soak, looks for what it cannot see).
# usage: start_race.sh VANTREL GAME [RUNS [JOBS]]
# $VANTREL_START_RUNS, when set, is RUNS.
set -uo pipefail
vantrel=$1; game=$2; runs=${VANTREL_START_RUNS:-${3:-240}}; jobs=${4:-3}
. "$(dirname "$0")/headless_kit.sh"
unset ALSOFT_DRIVERS ALSOFT_LOGLEVEL ALSOFT_CONF
# glibc's allocator writes its own links into a freed block, so a reader of
# a freed environment meets bad pointers; the sanitizer's keeps a freed
# block as it was unless told to fill it. No leak check: only the start is
# looked at here, the shell's other tests check the leaks.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}max_free_fill_size=65536:free_fill_byte=190:detect_leaks=0"

# sound_lines FILE: the sound libraries' lines in a start's output, but the
# device's start and close.
sound_lines() {
    grep -E '^\[OpenAL\]|^\[ALSOFT\]|^AL lib|ALSA lib' "$1" | grep -vxE '\[OpenAL\] OpenAL (Start|Close) Ok!'
}
# start I: one start; its status in $work/rc.I, its output kept when bad.
start() {
    "$vantrel" --headless --data "$work/d$1" --frames 1 "$game" >"$work/out.$1" 2>&1
    local rc=$?
    if [ "$rc" = 0 ] && ! grep -qE "Sanitizer|SEGV|runtime error" "$work/out.$1" &&
        ! sound_lines "$work/out.$1" >/dev/null; then
        rm -rf "$work/out.$1" "$work/d$1"
    fi
    echo "$rc" >"$work/rc.$1"
}

for i in $(seq "$runs"); do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
    start "$i" &
done
wait

bad=0
for i in $(seq "$runs"); do
    rc=$(cat "$work/rc.$i" 2>/dev/null || echo none)
    if [ "$rc" != 0 ] || [ -e "$work/out.$i" ]; then
        bad=$((bad + 1))
        [ "$bad" -le 3 ] && { echo "start $i: status $rc"; head -n 30 "$work/out.$i" 2>/dev/null; }
    fi
done
echo "starts that did not end cleanly: $bad of $runs"
[ "$bad" = 0 ] || fail "$bad of $runs starts did not end cleanly"
echo "$failures failed"
[ "$failures" = 0 ]
