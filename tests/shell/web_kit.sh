# The set-up the web page runs share, sourced first: sets $here (this
# folder) and $work (the run's folder) and sources x_kit.sh.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
. "$here/x_kit.sh"
#
# web_run_start FIXTURE RESOURCE_DIR: sets the sanitizers up for the web
# engine's libraries, starts the loopback page server (web_pages.py), sets
# $base to its address and makes $game, a copy of the fixture game with the
# account pictures whose app.properties names that server; the server and
# the X run end with the script.
web_run_start() {
    export UBSAN_OPTIONS="suppressions=$here/ubsan.supp:${UBSAN_OPTIONS:-print_stacktrace=1}"
    cat "$here/lsan.supp" "$here/lsan_web.supp" >"$work/lsan.supp"
    export LSAN_OPTIONS="suppressions=$work/lsan.supp"
    # The web engine's libraries are loaded with dlopen, so their thread-local
    # data lives in dynamic TLS blocks, which the sanitizer runtime's
    # __tls_get_addr interceptor (GCC 12) can take for pre-2.25 glibc ones and
    # then crash LeakSanitizer's tracer at exit: it stays off for these runs.
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_tls_get_addr=0"
    server_pid=
    trap web_run_cleanup EXIT
    python3 "$here/web_pages.py" "$work/port" >"$work/server.log" 2>&1 &
    server_pid=$!
    for _ in $(seq 600); do [ -s "$work/port" ] && break; pause 0.1; done
    [ -s "$work/port" ] || { echo "FAIL the page server did not start"; exit 1; }
    base=http://127.0.0.1:$(cat "$work/port")
    game=$work/game
    cp -r "$1" "$game"
    cp -r "$2/acctkit_resources.bundle" "$game/"
    echo "UserCenterWebURL=$base" >>"$game/app.properties"
}

web_run_cleanup() {
    [ -n "${server_pid:-}" ] && kill "$server_pid" 2>/dev/null
    x_cleanup
}

# The customer-service page's close button in the 960 x 640 window.
close_at="888 72"
click() { xdotool mousemove --window "$wid" $1 $2 click 1; }
touches() { grep -c '^touch' "$work/out"; }
# open_page WHAT: a click in the game's left tenth makes its script open the
# page.
open_page() {
    local n
    n=$(grep -c '^open true' "$work/out")
    click 20 300
    wait_lines "$work/out" '^open true' $((n + 1)) "$pid" || fail "$1: the script did not open the page"
}
# close_page WHAT [X Y [GAME_X GAME_Y]]: the close button (at $close_at
# unless given), then a click on the game (at 500 400 unless given) must
# reach it.
close_page() {
    local n
    click ${2:-${close_at% *}} ${3:-${close_at#* }}
    pause 0.5
    n=$(touches)
    for _ in $(seq 240); do
        click ${4:-500} ${5:-400}
        [ "$(touches)" -gt "$n" ] && return 0
        pause 0.25
    done
    fail "$1: the game got no touch after the close button"
}
# stop_game: ends the game; the web engine's processes end with it and the
# output holds no sanitizer report or crash.
stop_game() {
    local kids
    kids=$(ps -o pid= --ppid "$pid")
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    for k in $kids; do
        for _ in $(seq 600); do kill -0 "$k" 2>/dev/null || break; pause 0.1; done
        kill -0 "$k" 2>/dev/null && fail "the game's child $k outlived it"
    done
    clean_output "$work/out" || { fail "sanitizer report or crash in the game's output"; cat "$work/out"; }
    pid=
}
