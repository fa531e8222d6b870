#!/usr/bin/env bash
# The shell's render thread and application delegate under ThreadSanitizer:
# builds the program and the shell's test program with -fsanitize=thread into
# BUILD_DIR (a build of its own beside the sanitized one; ccache keeps later
# builds short), runs the render-thread and delegate tests, then runs the
# program in a window under Xvfb: an exit from a frame, a screenshot run and
# a SIGTERM while running, each with no report.
# usage: run_tsan.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1; build=$2
jobs=${VANTREL_TSAN_JOBS:-4}
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=thread >/dev/null || exit 1
fi
cmake --build "$build" -j "$jobs" --target test_shell vantrel || { echo "FAIL the ThreadSanitizer build"; exit 1; }
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$src/tests/shell/tsan.supp:${TSAN_OPTIONS:-}"
export ALSOFT_DRIVERS=null
failures=0
"$build/tests/test_shell" --gtest_filter='RenderThread.*:Shell.*:ShellSound.*:DelegateNotify.*:TouchIds.*' ||
    { echo "FAIL render-thread and delegate tests under ThreadSanitizer"; failures=$((failures + 1)); }

if command -v xvfb-run >/dev/null; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    export XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
    games=$src/tests/shell/games
    # expect STATUS NAME COMMAND...: the status and a clean output.
    expect() {
        local want=$1 name=$2
        shift 2
        "$@" >"$work/out" 2>&1
        local rc=$?
        if [ "$rc" != "$want" ] || grep -q "ThreadSanitizer" "$work/out"; then
            echo "FAIL $name: status $rc (want $want)"
            cat "$work/out"
            failures=$((failures + 1))
        fi
    }
    expect 5 "exitapp in a window" xvfb-run -a -s "-screen 0 1280x800x24" "$build/vantrel" "$games/exit_code"
    expect 0 "screenshot in a window" xvfb-run -a -s "-screen 0 1280x800x24" \
        "$build/vantrel" "$games/stage" --frames 20 --screenshot "$work/shot.png"
    # SIGTERM once the game runs.
    cat >"$work/term.sh" <<'EOS'
"$1" "$2" >"$3" 2>&1 &
pid=$!
for _ in $(seq 600); do grep -q '^ready' "$3" && break; sleep 0.1; done
kill -TERM "$pid"
wait "$pid"
rc=$?
cat "$3"
exit $rc
EOS
    expect 143 "SIGTERM in a window" xvfb-run -a -s "-screen 0 1280x800x24" \
        bash "$work/term.sh" "$build/vantrel" "$games/letterbox" "$work/term.out"
fi
echo "$failures failed"
[ "$failures" = 0 ]
