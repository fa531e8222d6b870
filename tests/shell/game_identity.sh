#!/usr/bin/env bash
# Each game's own settings, folders and secrets, through the program:
#  1. a headless game whose own app.properties names loopback analytics and
#     account services sends the start-up report (with that file's id and
#     secret), an event and the tool-bar configuration request there; the
#     same game with the settings' environment variables set goes to the
#     service they name instead;
#  2. two games in window runs (private X server): the second cannot read
#     the first's key-store item, and the first finds its own again;
#  3. a headless run's save is read by the next headless run of the game;
#  4. a run with --data DIR writes under DIR and nowhere else (the GL
#     driver's shader cache too: a first window run into a new DIR keeps
#     the driver's cache there, with no word of it being off; and in a
#     window without XDG_RUNTIME_DIR the sound server client's runtime
#     folder);
#  5. settings the program refuses (a plain-http URL to another host, a
#     time-out that is not a number of seconds) are named on standard error
#     at launch and the run goes on without them;
#  6. a data folder that cannot be made (--data, or the default per-game
#     folder, through a regular file or under /proc) stops a window run and
#     a headless run alike before the game starts, with the folder named and
#     status 1, and nothing said of a preferences file.
# usage: game_identity.sh VANTREL GAMES [CASE...]
# The cases: services (1), folders (2 to 4: 3 reads what 2 saved, and 4 must
# not read what they keep in the user's folders), refused (5), unmade (6);
# all of them without CASE; each is an entry shell.game_identity.CASE of its
# own.
set -uo pipefail
vantrel=$1; games=$2; shift 2
cases=${*:-services folders refused unmade}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
services=()
cleanup() {
    for fd in "${services[@]}"; do eval "exec ${fd}>&-"; done
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
source "$here/x_kit.sh"
export HOME=$work/home TMPDIR=$work/tmp
mkdir -p "$HOME" "$TMPDIR"
unset VANTREL_ANALYTICS_URL VANTREL_ANALYTICS_APP_ID VANTREL_ANALYTICS_SECRET VANTREL_RESOURCE_HOST_URL \
      VANTREL_ACCOUNT_URL DBUS_SESSION_BUS_ADDRESS

# start_service NAME: a fake service logging to $work/NAME.log; sets port.
start_service() {
    coproc svc { python3 "$here/fake_online_services.py" "$work/$1.log"; }
    read -r port <&"${svc[0]}"
    exec {keep}>&"${svc[1]}"
    services+=("$keep")
    touch "$work/$1.log"
}

for c in $cases; do
case $c in
services)
# 1. The game's own services, then the environment's.
start_service file; file_port=$port
start_service env; env_port=$port
game=$work/identity
cp -r "$games/identity" "$game"
cat >"$game/app.properties" <<PROPS
CFBundleIdentifier=org.example.identity
AnalyticsAppId=file-app-id
AnalyticsAppSecret=file-secret
AnalyticsServiceURL=http://127.0.0.1:$file_port
ResourceHostURL=http://127.0.0.1:$file_port
AccountServiceURL=http://127.0.0.1:$file_port/
PROPS
SERVICES_BASE=http://127.0.0.1:$file_port "$vantrel" --headless "$game" --data "$work/run1" \
    --frames 100000000 >"$work/run1.out" 2>&1
rc=$?
[ "$rc" = 0 ] && grep -q '^seen' "$work/run1.out" || { fail "own services: status $rc"; tail -5 "$work/run1.out"; }
grep '^/data/app_customize/open ' "$work/file.log" | grep -q '"appid": "file-app-id"' || fail "start-up report without the file's id"
grep '^/data/app_customize/open ' "$work/file.log" | grep -q '"secret": "file-secret"' || fail "start-up report without the file's secret"
grep '^/data/app_customize/custom ' "$work/file.log" | grep -q '"type": "level_up"' || fail "no event report"
grep '^/data/app_customize/custom ' "$work/file.log" | grep -q '"key": "mkfake"' || fail "event report without the machine key"
grep -q '^/kq/usercenter_tool_bar_config' "$work/file.log" || fail "no tool-bar configuration request"
clean_output "$work/run1.out" || fail "own services: crash or sanitizer report"
before=$(wc -l <"$work/file.log")
SERVICES_BASE=http://127.0.0.1:$env_port VANTREL_ANALYTICS_URL=http://127.0.0.1:$env_port \
    VANTREL_RESOURCE_HOST_URL=http://127.0.0.1:$env_port VANTREL_ANALYTICS_APP_ID=env-app-id \
    VANTREL_ANALYTICS_SECRET=env-secret \
    "$vantrel" --headless "$game" --data "$work/run2" --frames 100000000 >"$work/run2.out" 2>&1
rc=$?
[ "$rc" = 0 ] && grep -q '^seen' "$work/run2.out" || { fail "environment's services: status $rc"; tail -5 "$work/run2.out"; }
grep '^/data/app_customize/open ' "$work/env.log" | grep -q '"appid": "env-app-id"' || fail "start-up report without the variables' id"
grep '^/data/app_customize/open ' "$work/env.log" | grep -q '"secret": "env-secret"' || fail "start-up report without the variables' secret"
grep -q '^/data/app_customize/custom ' "$work/env.log" || fail "no event report at the variables' service"
grep -q '^/kq/usercenter_tool_bar_config' "$work/env.log" || fail "no tool-bar request at the variables' service"
[ "$(wc -l <"$work/file.log")" = "$before" ] || fail "the second run still reached the file's service"
;;
folders)
# 2. Secrets per game, in window runs.
start_x 640x480x24
window_run() {  # NAME GAME
    KEEPER_NAME=$1 "$vantrel" "$2" >"$work/$1.out" 2>&1
    local rc=$?
    [ "$rc" = 0 ] || fail "window run $1: status $rc"
    clean_output "$work/$1.out" || fail "window run $1: crash or sanitizer report"
}
window_run a1 "$games/keeper_a"
window_run b1 "$games/keeper_b"
window_run a2 "$games/keeper_a"
grep -q '^keychain nil$' "$work/a1.out" || fail "game A's first run found an item: $(grep keychain "$work/a1.out")"
grep -q '^keychain nil$' "$work/b1.out" || fail "game B read game A's item: $(grep keychain "$work/b1.out")"
grep -q '^keychain secret-of-a1$' "$work/a2.out" || fail "game A lost its own item: $(grep keychain "$work/a2.out")"
grep -q '^save nil$' "$work/b1.out" || fail "game B read game A's save"
[ -d "$XDG_DATA_HOME/vantrel/org.example.keeper.a" ] && [ -d "$XDG_DATA_HOME/vantrel/org.example.keeper.b" ] ||
    fail "the games' data folders are not under their ids"

# 3. A headless run's save is read by the next headless run of the game.
KEEPER_NAME=h1 "$vantrel" --headless "$games/keeper_b" --frames 10 >"$work/h1.out" 2>&1 || fail "headless run 1"
KEEPER_NAME=h2 "$vantrel" --headless "$games/keeper_b" --frames 10 >"$work/h2.out" 2>&1 || fail "headless run 2"
grep -q '^save save-of-b1$' "$work/h1.out" || fail "the headless run did not find the window run's save: $(grep save "$work/h1.out")"
grep -q '^save save-of-h1$' "$work/h2.out" || fail "the next headless run did not find the save: $(grep save "$work/h2.out")"
grep -q '^keychain secret-of-h1$' "$work/h2.out" || fail "the next headless run did not find the item"

# 4. --data keeps a run in its folder: nothing new anywhere else, the GL
# driver's shader cache included (a player's environment names no folder for
# it; a cache home of its own, so no shader is there from earlier runs). The
# test fonts' own cache (tests/support/fonts.conf) is not the program's.
export XDG_CACHE_HOME=$work/cache-home
mkdir -p "$XDG_CACHE_HOME"
snapshot() {
    find "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$HOME" "$TMPDIR" 2>/dev/null | grep -v '/vantrel-test-fontconfig' | sort
}
snapshot >"$work/before.list"
KEEPER_NAME=d1 env -u MESA_SHADER_CACHE_DIR -u MESA_GLSL_CACHE_DIR \
    "$vantrel" --headless "$games/keeper_a" --data "$work/only" --frames 10 >"$work/d1.out" 2>&1 ||
    fail "--data run"
snapshot >"$work/after.list"
cmp -s "$work/before.list" "$work/after.list" || fail "--data run wrote outside its folder: $(diff "$work/before.list" "$work/after.list" | head -5)"
grep -q '^keychain nil$' "$work/d1.out" || fail "--data run read the user's key store"
[ -f "$work/only/data/document/save.txt" ] || fail "--data run's save is not in its folder"
ls "$work/only/data/keychain/"*.item >/dev/null 2>&1 || fail "--data run's key-store item is not in its folder"
# The same in a window run playing to the system's sound output (not the
# tests' silent one) without a runtime folder, as in a plain session: the
# sound server's client library keeps its runtime folder in DIR too, not in
# the home (~/.config/pulse) or the temporary folder.
snapshot >"$work/before.list"
KEEPER_NAME=d2 env -u XDG_RUNTIME_DIR -u ALSOFT_DRIVERS -u PULSE_RUNTIME_PATH -u MESA_SHADER_CACHE_DIR \
    -u MESA_GLSL_CACHE_DIR "$vantrel" "$games/keeper_a" --data "$work/only-window" --frames 10 >"$work/d2.out" 2>&1 ||
    fail "--data window run"
snapshot >"$work/after.list"
cmp -s "$work/before.list" "$work/after.list" ||
    fail "--data window run wrote outside its folder: $(diff "$work/before.list" "$work/after.list" | head -5)"
clean_output "$work/d2.out" || fail "--data window run: crash or sanitizer report"
# Its GL driver, loaded before the run makes its folders, still keeps its
# shader cache in the new DIR.
! grep 'shader cache' "$work/d2.out" || fail "the --data window run's driver kept no shader cache"
find "$work/only-window/cache" -path '*mesa_shader_cache*' -type f | grep -q . ||
    fail "the --data window run's shader cache is not in its folder"
;;
refused)
# 5. Refused settings are named, and the run goes on.
refused=$work/refused
cp -r "$games/keeper_a" "$refused"
cat >"$refused/app.properties" <<PROPS
CFBundleIdentifier=org.example.refused
AccountServiceURL=http://192.0.2.1/
AnalyticsServiceURL=ftp://127.0.0.1/
AccountTimeout=soon
PROPS
KEEPER_NAME=r1 "$vantrel" --headless "$refused" --data "$work/refused-run" --frames 10 >"$work/r1.out" 2>&1 ||
    fail "a run with refused settings: status $?"
grep -q 'AccountServiceURL refused: only https, or http to a loopback host' "$work/r1.out" ||
    fail "the plain-http account URL was not named"
grep -q 'AnalyticsServiceURL refused' "$work/r1.out" || fail "the ftp analytics URL was not named"
grep -q 'AccountTimeout ignored: not a number of seconds' "$work/r1.out" || fail "the bad time-out was not named"
clean_output "$work/r1.out" || fail "refused settings: crash or sanitizer report"
;;
unmade)
# 6. A data folder that cannot be made. The game's start script says it ran
# first thing, and would run to its end without a data folder.
unmade=$work/unmade
mkdir -p "$unmade/init"
echo 'CFBundleIdentifier=org.example.unmade' >"$unmade/app.properties"
cat >"$unmade/init/init.ios" <<'LUA'
io.write("started\n") io.flush()
engine.on_tick = function() engine.exitapp(0) end
LUA
: >"$work/file"
start_x 640x480x24
# A row: window or headless; XDG_DATA_HOME for the run; its --data (- for
# none); the folder named.
while read -r mode data_home data want; do
    [ "$data" = - ] && data=
    [ "$mode" = headless ] && how=(--headless --frames 30) || how=(--frames 30)
    XDG_DATA_HOME=$data_home "$vantrel" "${how[@]}" ${data:+--data "$data"} "$unmade" >"$work/u.out" 2>&1
    rc=$?
    row="$mode, data home $data_home, --data ${data:-none}"
    [ "$rc" = 1 ] || fail "$row: status $rc (want 1)"
    grep -qxF "vantrel: cannot make the game's data folder $want" "$work/u.out" ||
        { fail "$row: the folder was not named"; cat "$work/u.out"; }
    ! grep -q '^started' "$work/u.out" || fail "$row: the game started"
    ! grep -q 'damaged; moved aside' "$work/u.out" || fail "$row: a preferences file said to be moved aside"
    [ -f "$work/file" ] || fail "$row: the file in the way is gone"
    clean_output "$work/u.out" || fail "$row: crash or sanitizer report"
done <<ROWS
window   $work/data  $work/file/run  $work/file/run/data
headless $work/data  $work/file/run  $work/file/run/data
window   $work/file  -               $work/file/vantrel/org.example.unmade
headless $work/file  -               $work/file/vantrel/org.example.unmade
window   $work/file/home  -          $work/file/home/vantrel/org.example.unmade
window   /proc       -               /proc/vantrel/org.example.unmade
headless /proc       -               /proc/vantrel/org.example.unmade
ROWS
;;
*) echo "unknown case $c"; exit 2 ;;
esac
echo "case $c done"
done

echo "$failures failed"
[ "$failures" = 0 ]
