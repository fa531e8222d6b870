# Waiting in the shell scripts without starting a process at every poll,
# sourced by x_kit.sh and headless_kit.sh. The scripts poll files and
# processes ten times a second for minutes; a `sleep`, `grep` and `awk` a
# poll kept about a quarter of a core busy for each waiting script, and the
# suite runs several at once.

# pause SECONDS: sleeps in the shell itself: a read that times out on a pipe
# this shell holds both ends of, so nothing ever arrives.
exec {pause_fd}<> <(:)
pause() {
    read -r -t "$1" -u "$pause_fd" _ 2>/dev/null
    return 0
}

# running PID: the process is there and has not ended (a zombie has).
running() {
    local stat
    kill -0 "$1" 2>/dev/null || return 1
    { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
    stat=${stat##*) }
    [ "${stat%% *}" != Z ]
}

# wait_lines FILE PATTERN [N [PID [SECONDS]]]: waits (up to SECONDS; 300
# unless given, as a sanitizer build starting beside the other window tests
# and the fuzz builds can take over a minute to open its window; 0 reads the
# file once) for N (default 1) lines of the file to match PATTERN, an
# extended regular expression (the patterns the scripts use mean the same to
# grep). The file is read as it grows, from one descriptor; a
# last line without its newline counts as grep would count it.
# With PID (a run the script started, writing FILE) the wait ends as soon as
# that run has ended: when its lines are not there it is reaped, its exit
# status and output are printed, and ended_pid and ended_status say so.
# A run started in the background empties its FILE in the script first
# (`: >FILE`): its own redirection comes after the fork, so a wait begun at
# once could still read the last run's lines.
wait_lines() {
    local file=$1 pattern=$2 n=${3:-1} run=${4:-}
    local fd= line part= seen=0 found ended= end=$((SECONDS + ${5:-300}))
    while :; do
        [ -z "$fd" ] && { exec {fd}<"$file"; } 2>/dev/null
        if [ -n "$fd" ]; then
            while IFS= read -r -u "$fd" line; do
                [[ $part$line =~ $pattern ]] && seen=$((seen + 1))
                part=
            done
            part+=$line
        fi
        found=$seen
        [ -n "$part" ] && [[ $part =~ $pattern ]] && found=$((seen + 1))
        if [ "$found" -ge "$n" ]; then
            [ -n "$fd" ] && exec {fd}<&-
            return 0
        fi
        # One more read after the run has ended: its last lines may have
        # come after the read above.
        [ -n "$ended" ] && break
        if [ -n "$run" ] && ! running "$run"; then
            ended=1
            continue
        fi
        [ "$SECONDS" -ge "$end" ] && break
        pause 0.1
    done
    [ -n "$fd" ] && exec {fd}<&-
    if [ -n "$ended" ] && [ "$run" != "${ended_pid:-}" ]; then
        wait "$run"
        ended_status=$?
        ended_pid=$run
        echo "the run $run ended with status $ended_status before $n line(s) matched '$pattern'; its output:"
        cat "$file"
    fi
    return 1
}
