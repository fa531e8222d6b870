# Shared pieces of the shell's window-run scripts, sourced once `work` (a
# temporary folder the script removes) is set: the run's environment, a
# private X server, waits on a run's output (wait_kit.sh) and the crash
# check.

. "$(dirname "${BASH_SOURCE[0]}")/wait_kit.sh"
export ALSOFT_DRIVERS=null
export LSAN_OPTIONS="suppressions=$(dirname "${BASH_SOURCE[0]}")/lsan.supp:${LSAN_OPTIONS:-}"
# Save folders of the run's own, removed with it.
export XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
xvfb_pid=
pid=
failures=0

# fail WHY: counts a failed check (the script ends with "N failed").
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}

# x_cleanup: ends the run's game ($pid) and X server, removes its folder;
# a script installs it with `trap x_cleanup EXIT`.
x_cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}

# start_x SCREEN (WxHxDEPTH): starts a private X server, first stopping the
# one started before; sets DISPLAY and xvfb_pid.
start_x() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -f "$work/display"
    Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 600); do
        [ -s "$work/display" ] && break
        pause 0.1
    done
    [ -s "$work/display" ] || { echo "FAIL Xvfb did not start"; exit 1; }
    export DISPLAY=":$(head -n1 "$work/display")"
}

# open_game_window GAME TITLE [ARGS...]: starts "$vantrel" on GAME in a
# window (output in $work/out), waits for the game's "ready" line and finds
# its window by TITLE; sets pid and wid, or ends the script saying why.
open_game_window() {
    local game=$1 title=$2
    shift 2
    : >"$work/out"
    "$vantrel" "$@" "$game" >"$work/out" 2>&1 &
    pid=$!
    wait_lines "$work/out" 'ready' 1 "$pid" || { echo "FAIL the game never got ready"; cat "$work/out"; exit 1; }
    wid=$(xdotool search --sync --name "^$title\$" | head -n1)
    [ -n "$wid" ] || { echo "FAIL no window titled '$title'"; exit 1; }
}

# No sanitizer report and no crash in a run's output.
clean_output() {
    ! grep -qE "Sanitizer|SEGV|Segmentation|core dumped" "$1"
}
