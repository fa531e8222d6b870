#!/usr/bin/env bash
# The network type a game in a window hears, in a network namespace of the
# test's own (no packet leaves it): with the loopback link up and no default
# route the game starts at 0; a default route through it gives
# on_networktype_changed(8), its removal on_networktype_changed(0), once each,
# and inst.get_network_type answers the same code in the callback.
# Exits 77 (skipped) with the reason where the machine refuses namespaces.
# usage: network_namespace.sh VANTREL GAMES_DIR
set -uo pipefail
vantrel=$1; games=$2
if [ "${3:-}" != inside ]; then
    if ! why=$(unshare -rn true 2>&1); then
        echo "SKIP: this machine refuses network namespaces (unshare -rn: $why)"
        exit 77
    fi
    exec unshare -rn "$0" "$vantrel" "$games" inside
fi
work=$(mktemp -d)
. "$(dirname "$0")/x_kit.sh"
trap x_cleanup EXIT
ip link set lo up || { echo "FAIL the namespace's loopback link cannot be set up"; exit 1; }
ip route del default 2>/dev/null
start_x 1280x800x24

: >"$work/out"
"$vantrel" "$games/desktop" >"$work/out" 2>&1 &
pid=$!
wait_lines "$work/out" '^ready' 1 "$pid" || fail "the fixture never got ready"
grep -q '^ready network 0 ' "$work/out" || fail "the start's network type is not 0"
ip route add default dev lo || fail "no default route could be added"
wait_lines "$work/out" '^network 8 inst 8$' 1 "$pid" || fail "no on_networktype_changed(8)"
# An address on the link changes nothing the game hears.
ip addr add 10.200.0.1/32 dev lo
ip route del default || fail "the default route could not be removed"
wait_lines "$work/out" '^network 0 inst 0$' 1 "$pid" || fail "no on_networktype_changed(0)"
if [ "${ended_pid:-}" = "$pid" ]; then
    rc=$ended_status  # the game ended on its own: reaped, its output shown
else
    kill -TERM "$pid"
    wait "$pid"
    rc=$?
fi
pid=
[ "$rc" = 143 ] && grep -q '^closed$' "$work/out" || fail "status $rc (or no on_close)"
clean_output "$work/out" || fail "crash report"
[ "$(grep -c '^network' "$work/out")" = 2 ] || fail "the game heard other network changes than 8 and 0"
[ "$failures" = 0 ] || [ -n "${ended_pid:-}" ] || cat "$work/out"
[ "$failures" = 0 ] && echo "PASS"
exit $((failures > 0))
