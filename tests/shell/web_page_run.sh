#!/usr/bin/env bash
# The customer-service page in a real window on a private X server (Xvfb),
# served by tests/shell/web_pages.py on 127.0.0.1: a copy of the web page
# fixture names the server in its app.properties (UserCenterWebURL); a
# click in the game's left tenth makes the script call
# user_center.open_kefu_web_page(). Cases, each checked on the window's
# pixels (ImageMagick's import) and the game's output:
#   page    the page's heading and red block show inside the page view's
#           rectangle (below the 40-point bar); text typed after a tap on
#           the page's field reaches the field; a tap on the blue link loads
#           the second page (its block turns green); the close button gives
#           the game its touches back and the page's web process ends with
#           the page; a drag scrolls the page.
#   hang    a page that never answers: the game runs on, the close button
#           works (the customer-service view has no spinner; the web
#           window's is checked by its zui test).
#   crash   the page's web process is killed: the view is empty (no red
#           block), the game keeps running and the close button works.
#   endless a page that never ends (the server sends it as fast as it is
#           taken): the page is cut off (the server sees its reader go)
#           with at most 512 MB sent, no web engine process of the game
#           holds more than 256 MB of its own (and a poll's growth) or
#           512 MB resident meanwhile, the game runs on, the close
#           button works and the next page shows; a program ended while
#           the page streams leaves none of its web engine processes
#           running.
#   framed  the same for a page whose iframe never ends (sent as the
#           frame's parser takes it): its text, counted in the frame, ends
#           the page.
#   greedy  a page whose script fills memory and never yields: its web
#           process is ended within the same memory bounds.
#   changing  a page whose text changes every 16 ms: the game's resident
#           size stays level for $VANTREL_WEB_WATCH_S seconds (default 6;
#           60 in soak.window_web_page.changing) once the page shows (a
#           window frees the page pictures it drew; one that keeps them
#           grows by tens of MB a second).
#   portrait  a portrait-only copy of the game, with the account pictures
#           and without (the close control is drawn then), on its upright
#           640 x 960 stage, in a landscape window and then in a portrait
#           one: the page stands upright and whole in the largest portrait
#           rectangle of the stage's view, centred (one pixel a point in
#           the landscape window, two in the portrait one), with its
#           40-point bar and the close control on the bar's right; a click
#           on the page stays the page's, and the close control gives the
#           game its touches back.
#   follow  a portrait-only copy of the game: its page opened in a window
#           of one shape follows the window when it is resized to the
#           other (landscape to portrait and back): upright and whole in
#           the account screen's new rectangle, at its new scale, with its
#           close control on the bar's right; clicks on it never reach the
#           game, and the close control gives the game its touches back.
#   rounds  20 opens and closes: the last ten leave no more processes,
#           threads or descriptors than the first ten left, once the
#           closed pages' threads had a minute to end (the web process of
#           each page ends with it); a long run, soak.window_web_page.rounds.
# usage: web_page_run.sh VANTREL GAME_DIR RESOURCE_DIR [CASE...]
set -uo pipefail
vantrel=$1; fixture=$2; resource=$3; shift 3
cases=${*:-page hang crash endless changing framed greedy portrait follow rounds}
. "$(dirname "$0")/web_kit.sh"
web_run_start "$fixture" "$resource"
# Mesa's shader cache writes from a queue that adds threads while it is
# busy (more of them on a loaded machine): off, so that the rounds count
# only the engine's and the web engine's threads.
export MESA_SHADER_CACHE_DISABLE=true

# The 960 x 640 window at scale 2: the customer-service view fills it, a
# 40-point bar on top with the close button at (444, 36) points; the page
# below it, one CSS pixel a point.
page_y=80
# Page boxes (CSS pixels) as window pixel geometry.
box() { echo "$(($3 * 2))x$(($4 * 2))+$(($1 * 2))+$(($2 * 2 + page_y))"; }
red_box=$(box 20 60 120 80)
heading_box=$(box 10 4 300 48)
link_at="$(((180 + 80) * 2)) $(((60 + 40) * 2 + page_y))"

# The shots are ImageMagick's own uncompressed format: they are taken
# several times a second while a wait lasts, and only measured here.
shot() { import -window "$wid" "$work/shot.miff" 2>/dev/null; }
# The mean of a colour channel (0-1) over a box of the last shot.
mean() { convert "$work/shot.miff" -crop "$2" +repage -format "%[fx:mean.$1]" info: 2>/dev/null; }
# The means of the red and the green channel over a box, "R G", in one run:
# of the last shot, or while until_shot polls ($live set) of the window
# itself, taken and measured by one program.
means() {
    if [ -n "$live" ]; then
        import -window "$wid" -crop "$1" +repage -format "%[fx:mean.r] %[fx:mean.g]" info: 2>/dev/null
    else
        convert "$work/shot.miff" -crop "$1" +repage -format "%[fx:mean.r] %[fx:mean.g]" info: 2>/dev/null
    fi
}
live=
# Pixels darker than 20% in a box (the heading's text).
dark() { convert "$work/shot.miff" -crop "$1" +repage -colorspace gray -threshold 20% -negate \
         -format '%[fx:int(mean * w * h + 0.5)]' info: 2>/dev/null; }
# until_shot TEST...: measures the window until the test (a shell condition
# of means) holds, for up to 120 s of the clock (a shot can take seconds on
# a loaded machine, so the wait is timed, not counted); then a shot of it is
# kept for the checks that follow.
until_shot() {
    local end=$((SECONDS + 120))
    while [ "$SECONDS" -lt "$end" ]; do
        live=1
        if eval "$1"; then
            live=
            shot
            return 0
        fi
        live=
        pause 0.25
    done
    return 1
}
# above V T / below V T: the number V (as ImageMagick prints it) is above or
# below T; an empty V (no shot, no measure) is neither.
above() { awk -v v="$1" -v t="$2" 'BEGIN { exit !(v != "" && v + 0 > t + 0) }'; }
below() { awk -v v="$1" -v t="$2" 'BEGIN { exit !(v != "" && v + 0 < t + 0) }'; }
# (An unmeasured box gives "", whose red and green are both empty.)
is_red_at() { local m; m=$(means "$1"); above "${m% *}" 0.9 && below "${m#* }" 0.1; }
is_red() { is_red_at "$red_box"; }
# No red in the page view, on a shot that was measured.
is_not_red() { local m; m=$(means "$red_box"); below "${m% *}" 0.9 || above "${m#* }" 0.1; }
is_green() { local m; m=$(means "$red_box"); above "${m#* }" 0.6 && below "${m% *}" 0.1; }
# drag X0 Y0 X1 Y1: the button held from one window point to the other.
drag() {
    xdotool mousemove --window "$wid" "$1" "$2" mousedown 1
    for k in 1 2 3 4 5 6 7 8 9 10; do
        xdotool mousemove --window "$wid" $(($1 + ($3 - $1) * k / 10)) $(($2 + ($4 - $2) * k / 10))
        pause 0.05
    done
    xdotool mouseup 1
}
start_game() {
    # Each game on an X server of its own.
    start_x 1280x1024x24
    open_game_window "$game" 'Web Page Fixture'
}
# letterbox W H: the stage ($stage_w x $stage_h) letterboxed in a W x H
# window, "WIDTH HEIGHT".
letterbox() {
    awk -v W="$1" -v H="$2" -v w="$stage_w" -v h="$stage_h" 'BEGIN {
        s = W / w < H / h ? W / w : H / h
        printf "%d %d\n", int(w * s + 0.5), int(h * s + 0.5) }'
}
# follow_window W H: resizes the game's window to W x H and waits until the
# game's view is the stage letterboxed in it; sets vx vy vw vh, the view in
# the window.
follow_window() {
    local n before
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    before=$(letterbox "$WIDTH" "$HEIGHT")
    read -r vw vh <<<"$(letterbox "$1" "$2")"
    vx=$((($1 - vw) / 2)) vy=$((($2 - vh) / 2))
    n=$(grep -c "^resized $vw $vh\$" "$work/out")
    xdotool windowsize "$wid" "$1" "$2"
    [ "$before" = "$vw $vh" ] && return 0
    wait_lines "$work/out" "^resized $vw $vh\$" $((n + 1)) "$pid"
}
# page_rect: a portrait-only game's account screen in the window: "X Y W H
# SCALE", the largest portrait rectangle of the view, centred, at two
# pixels a point when its short side has 640 pixels or more.
page_rect() {
    local pw=$vw ph=$vh
    [ "$vw" -gt "$vh" ] && pw=$(awk -v w="$vw" -v h="$vh" 'BEGIN { printf "%d", int(h * h / w + 0.5) }')
    local short=$pw
    [ "$ph" -lt "$short" ] && short=$ph
    echo "$((vx + (vw - pw) / 2)) $((vy + (vh - ph) / 2)) $pw $ph $([ "$short" -ge 640 ] && echo 2 || echo 1)"
}
children() { ps -o pid= --ppid "$pid" | wc -l; }
web_processes() { ps -o comm= --ppid "$pid" | grep -c '^WebKitWebProces'; }
# engine_pids: the game's web engine processes (its children named
# WebKit...) into the array engine, read from /proc without starting a
# process.
engine_pids() {
    local list k comm found
    engine=()
    for list in /proc/"$pid"/task/*/children; do
        found=()
        { read -r -a found <"$list"; } 2>/dev/null
        for k in "${found[@]}"; do
            { read -r comm <"/proc/$k/comm"; } 2>/dev/null && [[ $comm == WebKit* ]] && engine+=("$k")
        done
    done
}
# sample_engine: the largest own memory (RssAnon) and peak resident size
# (VmHWM) of the web engine's processes so far into most_own and most_peak
# (kB); a process past 1 GB of its own is killed (over is set), so that a
# page the program does not bound cannot take the machine's memory.
sample_engine() {
    local k key v rest
    engine_pids
    for k in "${engine[@]}"; do
        {
            while read -r key v rest; do
                case $key in
                RssAnon:)
                    [ "$v" -gt "$most_own" ] && most_own=$v
                    [ "$v" -gt $((1 << 20)) ] && kill -9 "$k" && over=1
                    ;;
                VmHWM:) [ "$v" -gt "$most_peak" ] && most_peak=$v ;;
                esac
            done <"/proc/$k/status"
        } 2>/dev/null
    done
}
threads() { ls /proc/"$pid"/task | wc -l; }
fds() { ls /proc/"$pid"/fd | wc -l; }

for c in $cases; do
    case $c in
    page)
        start_game
        open_page "$c"
        until_shot is_red || fail "page: the red block never showed in the page view"
        d=$(dark "$heading_box")
        [ "${d:-0}" -ge 500 ] || fail "page: the heading's text did not show ($d dark pixels)"
        # Above the page, the bar is not the page's.
        below "$(mean r "$(box 20 -38 120 16)")" 0.6 || fail "page: the page covered the bar"
        # Typed text reaches the page's field (the page sends what it holds),
        # typed once the field has the focus (it asks for /focused): on a
        # loaded machine a tap can come before the page takes taps, and is
        # made again then.
        focused=
        for try in 1 2 3 4 5 6; do
            click $(((20 + 100) * 2)) $(((170 + 20) * 2 + page_y))
            end=$((SECONDS + 20))
            while [ "$SECONDS" -lt "$end" ]; do
                grep -q '^/focused$' "$work/server.log" && { focused=1; break; }
                pause 0.25
            done
            [ -n "$focused" ] && break
        done
        [ -n "$focused" ] || fail "page: a tap on the page's field never gave it the focus"
        xdotool type --delay 50 'hello'
        wait_lines "$work/server.log" '^/typed hello$' 1 "$pid" || fail "page: the typed text never reached the page's field"
        # A drag scrolls the page (it is 3000 CSS pixels tall): up by 50 CSS
        # pixels the red block leaves its box, and back down it returns.
        drag 600 560 600 460
        # (The picture follows the page's scroll events: wait for it to settle
        # with the block 50 CSS pixels higher.)
        until_shot 'is_red_at "$(box 20 10 120 80)"' || fail "page: a drag up did not scroll the page 50 CSS pixels"
        drag 600 460 600 560
        until_shot is_red || fail "page: a drag down did not scroll the page back"
        click $link_at
        until_shot is_green || fail "page: the link did not load the second page"
        grep -q '^/second.html' "$work/server.log" || fail "page: the server never saw the second page asked"
        close_page page
        # The page's web process ends with it (WebKit's network process stays).
        for _ in $(seq 600); do [ "$(web_processes)" -eq 0 ] && break; pause 0.1; done
        [ "$(web_processes)" -eq 0 ] || fail "page: the page's web process outlived it"
        stop_game
        ;;
    hang)
        curl -s "$base/mode/hang" >/dev/null
        start_game
        open_page "$c"
        wait_lines "$work/server.log" '^/page/kefu.html' 1 "$pid" || fail "hang: the page was never asked"
        # The page view stays empty while the game runs on.
        n=$(grep -c '^tick' "$work/out")
        wait_lines "$work/out" '^tick' $((n + 3)) "$pid" || fail "hang: the game stopped running"
        shot && is_not_red || fail "hang: a page showed (or no shot could be measured)"
        close_page hang
        stop_game
        curl -s "$base/mode/normal" >/dev/null
        ;;
    crash)
        start_game
        open_page "$c"
        until_shot is_red || fail "crash: the page never showed"
        web=$(ps -o pid=,comm= --ppid "$pid" | awk '$2 ~ /^WebKitWebProces/ { print $1 }' | head -n1)
        [ -n "$web" ] || fail "crash: no web process under the game"
        [ -n "$web" ] && kill -9 "$web"
        until_shot is_not_red || fail "crash: the page still showed after its process ended"
        n=$(grep -c '^tick' "$work/out")
        wait_lines "$work/out" '^tick' $((n + 3)) "$pid" || fail "crash: the game stopped running"
        close_page crash
        stop_game
        ;;
    endless | framed | greedy)
        # endless: the page never ends; framed: a frame of it never ends
        # (sent as its parser takes it, so that its text reaches the text
        # bound however slow the machine); greedy: its script fills memory
        # and never yields (WebKit's own check, on the page's main thread,
        # never runs).
        mode=$c
        [ "$c" = endless ] && mode=stream
        curl -s "$base/mode/$mode" >/dev/null
        start_game
        n=$(grep -c '^/stream ended' "$work/server.log")
        open_page "$c"
        wait_lines "$work/server.log" '^/page/kefu.html' 1 "$pid" || fail "$c: the page was never asked"
        # The web engine's processes' own memory and peak resident size
        # until the page is cut off (the server sees its reader go) or its
        # process ended, within 300 s by the clock (the framed page, paced
        # by its parser and cut in its fifth MB, within 120 s).
        most_own=0 most_peak=0 over=
        limit=300
        [ "$c" = framed ] && limit=120
        end=$((SECONDS + limit))
        while [ "$SECONDS" -lt "$end" ]; do
            sample_engine
            if [ "$c" = greedy ]; then
                grep -q "web page's process ended" "$work/out" && break
            else
                [ "$(grep -c '^/stream ended' "$work/server.log")" -gt "$n" ] && break
            fi
            pause 0.05
        done
        sent=$(awk '/^\/stream ended/ { print $3 }' "$work/server.log" | tail -n +$((n + 1)) | head -n1)
        echo "$c: the web engine's processes held at most $((most_own / 1024)) MB of their own" \
            "($((most_peak / 1024)) MB resident at their peak); ${sent:-no} bytes sent"
        # The frame's text, counted in the frame, ends the page: the game
        # says so, maybe after the server saw its reader go (the frame stops
        # its own load before it tells the view).
        if [ "$c" = framed ]; then
            [ -n "$sent" ] && wait_s=60 || wait_s=0
            wait_lines "$work/out" 'the page is larger than its bound' 1 "$pid" "$wait_s" ||
                fail "framed: the frame's text was not held to the text bound"
        fi
        grep -E "^vantrel: the web engine's process|^acctkit: web page" "$work/out"
        [ -z "$over" ] || fail "$c: a web engine process passed 1 GB of its own (ended by the test)"
        # Each process is held to 256 MB of its own (what grows in one poll
        # of the program's watch is allowed over it); resident, with the
        # web engine's libraries, 512 MB.
        [ "$most_own" -le $(((256 + 64) * 1024)) ] || fail "$c: a web engine process held $((most_own / 1024)) MB of its own"
        [ "$most_peak" -le $((512 * 1024)) ] || fail "$c: a web engine process grew to $((most_peak / 1024)) MB resident"
        case $c in
        endless | framed)
            [ -n "$sent" ] || fail "$c: the page was never cut off (the server saw its reader stay for $limit s)"
            [ -n "$sent" ] && [ "$sent" -gt $((512 << 20)) ] && fail "$c: $((sent >> 20)) MB were sent before the page was cut off"
            ;;
        greedy)
            grep -q "web page's process ended" "$work/out" || fail "greedy: the page's process was never ended"
            ;;
        esac
        n=$(grep -c '^tick' "$work/out")
        wait_lines "$work/out" '^tick' $((n + 3)) "$pid" || fail "$c: the game stopped running"
        close_page "$c"
        # The next page shows (the web engine starts the processes it lost).
        curl -s "$base/mode/normal" >/dev/null
        open_page "$c, the next page"
        until_shot is_red || fail "$c: the next page never showed"
        close_page "$c, the next page"
        stop_game
        if [ "$c" = endless ]; then
            # Ended while the page streams, the program ends its web engine's
            # processes (busy with the page) before it ends.
            curl -s "$base/mode/stream" >/dev/null
            start_game
            n=$(grep -c '^/streamed' "$work/server.log")
            open_page "$c"
            wait_lines "$work/server.log" '^/streamed' $((n + 1)) "$pid" || fail "endless: the page did not stream again"
            engine_pids
            [ "${#engine[@]}" -gt 0 ] || fail "endless: no web engine process under the game"
            kill "$pid"
            wait "$pid"
            for k in "${engine[@]}"; do running "$k" && fail "endless: the web engine's process $k outlived the program"; done
            stop_game
        fi
        curl -s "$base/mode/normal" >/dev/null
        ;;
    changing)
        # The game's resident size while the page's text changes every 16 ms
        # (each change a new picture of the page, drawn and dropped): level
        # from the first pictures on. The sanitizer's quarantine is small, so
        # that freed pictures are used again at once; a run that grows past
        # 1 GB is stopped there (pictures kept take 30 to 100 MB a second).
        curl -s "$base/mode/changing" >/dev/null
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=4" start_game
        open_page "$c"
        until_shot is_red || fail "changing: the page never showed"
        rss() { awk '/^VmRSS:/ { print $2 }' /proc/"$pid"/status 2>/dev/null; }
        watch_s=${VANTREL_WEB_WATCH_S:-6}
        # The baseline once the start has settled: two samples a second apart
        # within 8 MB (at most 60 s on; a run that keeps growing past 1 GB is
        # stopped there and measured from its start).
        start=$(rss)
        first=$start
        for _ in $(seq 60); do
            pause 1
            now=$(rss)
            [ -n "$now" ] && [ -n "$first" ] || break
            [ "$now" -gt $((start + (1 << 20))) ] && { first=$start; break; }
            d=$((now - first))
            first=$now
            [ "${d#-}" -lt $((8 << 10)) ] && break
        done
        last=$first
        end=$((SECONDS + watch_s))
        while [ "$SECONDS" -lt "$end" ]; do
            pause 0.25
            last=$(rss)
            [ -n "$last" ] && [ "$last" -gt $((first + (1 << 20))) ] && break
        done
        echo "changing: the game held $((first / 1024)) MB, then $((last / 1024)) MB up to $watch_s s on"
        [ -n "$last" ] && [ "$last" -le $((first + (96 << 10))) ] ||
            fail "changing: the game grew from $((first / 1024)) MB to $((${last:-0} / 1024)) MB"
        grep -q '^/page/kefu.html' "$work/server.log" || fail "changing: the page was never asked"
        close_page changing
        stop_game
        curl -s "$base/mode/normal" >/dev/null
        ;;
    portrait)
        for pictures in with without; do
            folder=$work/portrait_$pictures
            rm -rf "$folder"
            cp -r "$game" "$folder"
            [ "$pictures" = without ] && rm -r "$folder/acctkit_resources.bundle"
            sed -i 's/^UISupportedInterfaceOrientations=.*/UISupportedInterfaceOrientations=UIInterfaceOrientationPortrait/' \
                "$folder/app.properties"
            start_x 1600x1200x24
            open_game_window "$folder" 'Web Page Fixture'
            read -r _ stage_w stage_h < <(grep -m1 '^ready' "$work/out")
            [ "$stage_w $stage_h" = "640 960" ] || fail "$c: a portrait-only game's stage is $stage_w x $stage_h"
            # Each shape: the stage's view in the window and the account
            # screen in it (page_rect).
            for shape in "960 640" "640 960"; do
                read -r ww wh <<<"$shape"
                what="$c, $pictures pictures, ${ww}x$wh window"
                follow_window "$ww" "$wh" || fail "$what: the window did not turn"
                read -r x0 y0 pw ph s <<<"$(page_rect)"
                n=$(grep -c '^open true' "$work/out")
                click $((vx + 5)) $((vy + vh / 2))
                wait_lines "$work/out" '^open true' $((n + 1)) "$pid" || fail "$what: the script did not open the page"
                # Upright and whole: the page's red block 40 points below
                # the screen's top and 20 points in from its left.
                until_shot "is_red_at $((120 * s))x$((80 * s))+$((x0 + 20 * s))+$((y0 + 100 * s))" ||
                    fail "$what: the page's red block is not where an upright page shows it"
                # A click on the page (below its field) is the page's; after
                # the close control (36 points in from the bar's right end)
                # the same place is the game's.
                n=$(touches)
                click $((x0 + pw / 2)) $((y0 + 300 * s))
                close_page "$what" $((x0 + pw - 36 * s)) $((y0 + 36 * s)) $((x0 + pw / 2)) $((y0 + 340 * s))
                [ "$(grep '^touch' "$work/out" | tail -n +$((n + 1)) | sort -u | wc -l)" -le 1 ] ||
                    fail "$what: a click on the page reached the game"
            done
            stop_game
        done
        ;;
    follow)
        folder=$work/follow
        rm -rf "$folder"
        cp -r "$game" "$folder"
        sed -i 's/^UISupportedInterfaceOrientations=.*/UISupportedInterfaceOrientations=UIInterfaceOrientationPortrait/' \
            "$folder/app.properties"
        start_x 1600x1200x24
        open_game_window "$folder" 'Web Page Fixture'
        # The stage the game runs at ("ready W H").
        read -r _ stage_w stage_h < <(grep -m1 '^ready' "$work/out")
        for turn in "960 640 640 960" "640 960 960 640"; do
            read -r ow oh nw nh <<<"$turn"
            what="$c, page opened in ${ow}x$oh, window turned to ${nw}x$nh"
            follow_window "$ow" "$oh" || fail "$what: the window did not take ${ow}x$oh"
            read -r x0 y0 pw ph s <<<"$(page_rect)"
            n=$(grep -c '^open true' "$work/out")
            click $((vx + 5)) $((vy + vh / 2))
            wait_lines "$work/out" '^open true' $((n + 1)) "$pid" || fail "$what: the script did not open the page"
            until_shot "is_red_at $((120 * s))x$((80 * s))+$((x0 + 20 * s))+$((y0 + 100 * s))" ||
                fail "$what: the page did not show before the turn"
            follow_window "$nw" "$nh" || fail "$what: the window did not turn"
            read -r x0 y0 pw ph s <<<"$(page_rect)"
            # Laid out again: the red block 20 points in and 100 points down
            # of the account screen's new rectangle, at its new scale.
            until_shot "is_red_at $((120 * s))x$((80 * s))+$((x0 + 20 * s))+$((y0 + 100 * s))" ||
                fail "$what: the page was not laid out again for the new window"
            # Clicks anywhere on the page are the page's.
            n=$(touches)
            click $((x0 + pw - 10)) $((y0 + ph - 10))
            click $((x0 + 10)) $((y0 + ph - 10))
            click $((x0 + pw / 2)) $((y0 + ph * 3 / 4))
            # The close control, 36 points in from the bar's right end.
            close_page "$what" $((x0 + pw - 36 * s)) $((y0 + 36 * s)) $((x0 + pw / 2)) $((y0 + ph / 2))
            [ "$(grep '^touch' "$work/out" | tail -n +$((n + 1)) | sort -u | wc -l)" -le 1 ] ||
                fail "$what: a click on the page reached the game"
        done
        stop_game
        ;;
    rounds)
        start_game
        for round in $(seq 20); do
            open_page "$c"
            until_shot is_red || fail "rounds: round $round never showed the page"
            close_page "round $round"
            running "$pid" || { fail "rounds: the game ended at round $round"; cat "$work/out"; break; }
            # The page's web process ends with it (WebKit's network process
            # stays). Processes, threads and descriptors after the tenth
            # round are the base: the engine's pools and caches fill in the
            # first ones.
            for _ in $(seq 600); do [ "$(web_processes)" -eq 0 ] && break; pause 0.1; done
            [ "$(web_processes)" -eq 0 ] || fail "rounds: round $round's web process outlived its page"
            now="$(children) $(threads) $(fds)"
            echo "round $round: children threads fds $now"
            [ "$round" = 10 ] && base_counts=$now
        done
        read -r c1 t1 f1 <<<"$base_counts"
        # A page's threads (its IPC queues, WebKit's work queues) wind down
        # a little after its process ended, later on a loaded machine, and a
        # loaded machine can leave a pooled thread or connection more: what
        # is left once they had up to a minute must be within 4 of the tenth
        # round's count. Anything a round leaks shows 10 times over the
        # last ten rounds.
        slack=4
        for _ in $(seq 600); do
            read -r c2 t2 f2 <<<"$(children) $(threads) $(fds)"
            [ "$c2" -le "$c1" ] && [ "$t2" -le $((t1 + slack)) ] && [ "$f2" -le $((f1 + slack)) ] && break
            pause 0.1
        done
        echo "after the rounds: children threads fds $c2 $t2 $f2"
        [ "$c2" -le "$c1" ] || fail "rounds: processes grew from $c1 to $c2"
        [ "$t2" -le $((t1 + slack)) ] || fail "rounds: threads grew from $t1 to $t2"
        [ "$f2" -le $((f1 + slack)) ] || fail "rounds: descriptors grew from $f1 to $f2"
        stop_game
        ;;
    *) echo "unknown case $c"; exit 2 ;;
    esac
    echo "case $c done"
done
echo "$failures failed"
[ "$failures" -eq 0 ]
