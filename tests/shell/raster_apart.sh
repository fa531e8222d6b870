#!/usr/bin/env bash
# On two processors a software rasteriser's two threads are kept one to
# each, as the kernel reports them from outside the run
# (/proc/PID/task/*/status) and as --report-frames says; the rasteriser's
# threads are left to the kernel when VANTREL_RASTER_APART=0, when they are
# more than the processors, and on more than two processors.
# usage: raster_apart.sh VANTREL GAME
set -uo pipefail
vantrel=$1; game=$2
. "$(dirname "$0")/headless_kit.sh"
# The first processors this script may run on.
mapfile -t cpus < <(awk '/^Cpus_allowed_list/ { n = split($2, r, ","); for (i = 1; i <= n; i++) {
    m = split(r[i], b, "-"); for (c = b[1]; c <= (m > 1 ? b[2] : b[1]); c++) print c } }' /proc/self/status)
if [ "${#cpus[@]}" -lt 2 ]; then
    echo "one processor only: nothing to keep apart"
    echo "0 failed"
    exit 0
fi
two="${cpus[0]},${cpus[1]}"

# report THREADS CPUS [NAME=VALUE...]: the report lines of a short run.
report() {
    local threads=$1 on=$2
    shift 2
    env LP_NUM_THREADS="$threads" "$@" taskset -c "$on" "$vantrel" --headless "$game" --data "$work/data" \
        --frames 3 --report-frames >"$work/out" 2>"$work/err"
    local rc=$?
    [ "$rc" = 0 ] || { fail "$threads threads on $on: status $rc"; cat "$work/err"; }
    grep '^vantrel: \(rasteriser threads kept apart\|llvmpipe-\)' "$work/err"
}

got=$(report 2 "$two")
want="vantrel: rasteriser threads kept apart on the processors: 2
vantrel: llvmpipe-0 runs on processors ${cpus[0]}
vantrel: llvmpipe-1 runs on processors ${cpus[1]}"
[ "$got" = "$want" ] || fail "two threads on $two: '$got', not '$want'"

none="vantrel: rasteriser threads kept apart on the processors: 0"
got=$(report 2 "$two" VANTREL_RASTER_APART=0)
[ "$got" = "$none" ] || fail "VANTREL_RASTER_APART=0: '$got'"
got=$(report 3 "$two")
[ "$got" = "$none" ] || fail "three threads on two processors: '$got'"
if [ "${#cpus[@]}" -ge 3 ]; then
    got=$(report 3 "${two},${cpus[2]}")
    [ "$got" = "$none" ] || fail "three threads on three processors: '$got'"
fi

# The kernel's own view, read while a long run draws: each rasteriser thread
# may run on one processor, and not the same one.
LP_NUM_THREADS=2 taskset -c "$two" "$vantrel" --headless "$game" --data "$work/data" --frames 1000000 \
    >/dev/null 2>"$work/long" &
pid=$!
seen="" placed=0
for _ in $(seq 600); do
    seen=""
    for task in /proc/$pid/task/*; do
        { read -r name <"$task/comm"; } 2>/dev/null || continue
        case "$name" in
        llvmpipe-*) seen="$seen $name:$(awk '/^Cpus_allowed_list/ { print $2 }' "$task/status" 2>/dev/null)" ;;
        esac
    done
    case "$seen" in
    " llvmpipe-0:${cpus[0]} llvmpipe-1:${cpus[1]}" | " llvmpipe-1:${cpus[1]} llvmpipe-0:${cpus[0]}") placed=1; break ;;
    esac
    running "$pid" || break
    pause 0.1
done
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
[ "$placed" = 1 ] ||
    { fail "the kernel lists the rasteriser's threads as '$seen'"; cat "$work/long"; }
echo "$failures failed"
[ "$failures" = 0 ]
