#!/usr/bin/env bash
# The web engine is a module of its own, loaded at a page's first load, and
# libcurl is loaded at the first HTTP transfer: runs that show no page map
# nothing of WebKit or GTK, runs that make no request nothing of libcurl.
# Through the program (the web page fixture game, which sets the account
# client up at its start and opens the customer-service page on a click in
# its left tenth):
#   linked    the program links no WebKit, GTK or libcurl library (ldd)
#   headless  a headless run of the game maps none (/proc/PID/maps)
#   window    a window run on a private X server maps none until the page
#             is opened, and WebKit once it is (the page is served on
#             127.0.0.1 by tests/shell/web_pages.py)
#   missing   a copy of the program in a folder without the module: the page
#             opens empty, the reason (dlopen's) is said once for two opens,
#             the game runs on and the page's close button works
# usage: web_module_run.sh VANTREL GAME_DIR RESOURCE_DIR [CASE...]
set -uo pipefail
vantrel=$1; fixture=$2; resource=$3; shift 3
cases=${*:-linked headless window missing}
. "$(dirname "$0")/web_kit.sh"
web_run_start "$fixture" "$resource"

web_libs='libwebkit2gtk|libjavascriptcoregtk|libgtk-3|libgdk-3|libcurl'
# mapped PID: the web engine's libraries the process maps, one a line.
mapped() { grep -oE "($web_libs)[^ ]*" "/proc/$1/maps" 2>/dev/null | sort -u; }
for c in $cases; do
    case $c in
    linked)
        out=$(ldd "$vantrel") || fail "linked: ldd failed"
        linked=$(grep -E "$web_libs" <<<"$out")
        [ -z "$linked" ] || fail "linked: the program links the web engine: $linked"
        ;;
    headless)
        : >"$work/out"
        "$vantrel" --headless "$game" --frames 1000000 --frame-ms 16.667 >"$work/out" 2>&1 &
        pid=$!
        wait_lines "$work/out" '^tick' 1 "$pid" || fail "headless: the game never ticked"
        m=$(mapped "$pid")
        [ -z "$m" ] || fail "headless: a run without pages maps $m"
        stop_game
        ;;
    window)
        start_x 1280x1024x24
        open_game_window "$game" 'Web Page Fixture'
        wait_lines "$work/out" '^tick' 1 "$pid" || fail "window: the game never ticked"
        m=$(mapped "$pid")
        [ -z "$m" ] || fail "window: a window run that opened no page maps $m"
        open_page window
        for _ in $(seq 600); do
            [ -n "$(mapped "$pid" | grep libwebkit2gtk)" ] && break
            pause 0.1
        done
        [ -n "$(mapped "$pid" | grep libwebkit2gtk)" ] || fail "window: the page's load did not load the web engine"
        # The page is WebKit's own load: still no libcurl.
        mapped "$pid" | grep -q libcurl && fail "window: a run without HTTP requests maps libcurl"
        wait_lines "$work/server.log" '^/page/kefu.html' || fail "window: the page was never asked"
        close_page window
        stop_game
        ;;
    missing)
        # One folder down, so that neither the copy's folder nor the one
        # above it holds the module.
        mkdir -p "$work/bin/program"
        cp "$vantrel" "$work/bin/program/vantrel"
        asked=$(grep -c '^/page/kefu.html' "$work/server.log")
        start_x 1280x1024x24
        vantrel=$work/bin/program/vantrel open_game_window "$game" 'Web Page Fixture'
        open_page missing
        close_page missing
        open_page missing
        n=$(grep -c '^tick' "$work/out")
        wait_lines "$work/out" '^tick' $((n + 2)) "$pid" || fail "missing: the game stopped running"
        close_page missing
        said=$(grep -c "web pages are not shown: the web module could not be loaded: .*vantrel_web.*" "$work/out")
        [ "$said" = 1 ] || { fail "missing: the reason was said $said times, not once"; cat "$work/out"; }
        grep -q "No such file or directory" "$work/out" || fail "missing: dlopen's reason was not said"
        m=$(mapped "$pid")
        [ -z "$m" ] || fail "missing: the run maps $m"
        [ "$(grep -c '^/page/kefu.html' "$work/server.log")" = "$asked" ] || fail "missing: the page was loaded without the engine"
        stop_game
        ;;
    *) echo "unknown case $c"; exit 2 ;;
    esac
    echo "case $c done"
done
echo "$failures failed"
[ "$failures" -eq 0 ]
