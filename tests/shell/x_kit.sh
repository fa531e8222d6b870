# Shared pieces of the shell's window-run scripts, sourced once `work` (a
# temporary folder the script removes) is set: the run's environment, a
# private X server, waits on a run's output and the crash check.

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
        sleep 0.1
    done
    [ -s "$work/display" ] || { echo "FAIL Xvfb did not start"; exit 1; }
    export DISPLAY=":$(head -n1 "$work/display")"
}

# wait_lines FILE PATTERN [N [PID]]: waits (up to 300 s: a sanitizer build
# starting beside the other window tests and the fuzz builds can take over a
# minute to open its window) for N (default 1) lines of the file to match.
# With PID (a run the script started, writing FILE) the wait ends as soon as
# that run has ended: when its lines are not there it is reaped, its exit
# status and output are printed, and ended_pid and ended_status say so.
# A run started in the background empties its FILE in the script first
# (`: >FILE`): its own redirection comes after the fork, so a wait begun at
# once could still read the last run's lines.
wait_lines() {
    local file=$1 pattern=$2 n=${3:-1} run=${4:-}
    for _ in $(seq 3000); do
        [ "$(grep -c "$pattern" "$file" 2>/dev/null)" -ge "$n" ] && return 0
        if [ -n "$run" ] && ! running "$run"; then
            [ "$(grep -c "$pattern" "$file" 2>/dev/null)" -ge "$n" ] && return 0
            if [ "$run" != "${ended_pid:-}" ]; then
                wait "$run"
                ended_status=$?
                ended_pid=$run
                echo "the run $run ended with status $ended_status before $n line(s) matched '$pattern'; its output:"
                cat "$file"
            fi
            return 1
        fi
        sleep 0.1
    done
    return 1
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

# running PID: the process is there and has not ended (a zombie has).
running() {
    kill -0 "$1" 2>/dev/null && [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" != Z ]
}

# No sanitizer report and no crash in a run's output.
clean_output() {
    ! grep -qE "Sanitizer|SEGV|Segmentation|core dumped" "$1"
}
