#!/bin/sh
# The user's own vantrel folders around a run of the suite: `record FILE
# [TEST_HOME]` lists what $XDG_DATA_HOME/vantrel, $XDG_CACHE_HOME/vantrel and
# the desktop entries vantrel writes hold now (path, type, size, time) and
# empties the suite's own test-home folders; `compare FILE` fails, naming
# each difference, when they hold anything else afterwards (a player's own
# files, there before, are no failure). CTest runs the two around every
# other test (tests/CMakeLists.txt).
set -u
mode=$1 file=$2
home=${HOME:-/nonexistent}
data=${XDG_DATA_HOME:-}; case $data in /*) ;; *) data=$home/.local/share ;; esac
cache=${XDG_CACHE_HOME:-}; case $cache in /*) ;; *) cache=$home/.cache ;; esac
list() {
    for d in "$data/vantrel" "$cache/vantrel"; do
        [ -e "$d" ] && find "$d" -printf '%p %y %s %T@\n'
    done
    for f in "$data"/applications/vantrel-*.desktop; do
        [ -e "$f" ] && find "$f" -printf '%p %y %s %T@\n'
    done
    true
}
case $mode in
record)
    list | LC_ALL=C sort >"$file" || exit 1
    if [ $# -ge 3 ] && [ -n "$3" ]; then
        for d in data cache config; do
            rm -rf "${3:?}/$d" && mkdir -p "$3/$d" || exit 1
        done
    fi
    echo "user folders recorded: $data/vantrel, $cache/vantrel ($(wc -l <"$file") entries)"
    ;;
compare)
    [ -f "$file" ] || { echo "FAIL no record of the user's folders at $file"; exit 1; }
    now=$(mktemp) || exit 1
    list | LC_ALL=C sort >"$now"
    if ! cmp -s "$file" "$now"; then
        echo "FAIL the tests changed the user's own folders ($data/vantrel, $cache/vantrel):"
        diff "$file" "$now" | sed -n 's/^</  gone or changed:/p; s/^>/  left:/p' | head -n 200
        rm -f "$now"
        exit 1
    fi
    rm -f "$now"
    echo "the user's folders are as they were"
    ;;
*)
    echo "usage: user_folders.sh record|compare FILE [TEST_HOME]" >&2
    exit 2
    ;;
esac
