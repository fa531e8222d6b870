#!/usr/bin/env bash
# The bundled game in a real window on a private X server (Xvfb): a click in
# the sky makes the spark burst there. The window's pixels around the click
# point are read (ImageMagick's import) before the click and in the frames
# right after the game reports the burst; many of them must change, while a
# patch of sky away from the click and from the moving images stays as it was.
# usage: bundled_game_tap.sh VANTREL GAME_DIR
set -uo pipefail
vantrel=$1; game=$2
work=$(mktemp -d)
. "$(dirname "$0")/x_kit.sh"
trap x_cleanup EXIT
start_x 1280x1024x24

open_game_window "$game" 'vantrel demo'
eval "$(xdotool getwindowgeometry --shell "$wid")"   # WIDTH, HEIGHT

# The 960 x 640 stage fills the window at one scale, centred between bars.
read -r scale left top < <(awk -v w="$WIDTH" -v h="$HEIGHT" 'BEGIN {
    s = w / 960; if (h / 640 < s) s = h / 640
    printf "%f %d %d\n", s, (w - 960 * s) / 2, (h - 640 * s) / 2 }')
# A design point to window pixels.
at() { awk -v s="$scale" -v l="$left" -v t="$top" -v x="$1" -v y="$2" 'BEGIN { printf "%d %d\n", l + x * s, t + y * s }'; }
# The design box (x, y, w, h) in window pixels, as ImageMagick's geometry.
box() { awk -v s="$scale" -v l="$left" -v t="$top" -v x="$1" -v y="$2" -v w="$3" -v h="$4" \
        'BEGIN { printf "%dx%d+%d+%d\n", w * s, h * s, l + x * s, t + y * s }'; }

# Pixels (of the box) that differ by more than 10% between two captures.
changed() {
    convert "$1" -crop "$3" +repage "$work/crop1.png" && convert "$2" -crop "$3" +repage "$work/crop2.png" || return 1
    compare -metric AE -fuzz 10% "$work/crop1.png" "$work/crop2.png" null: 2>&1 | awk '{ printf "%d\n", $1 }'
}

# The click at design (480, 420): sky below the flying images' band, above
# the ground. The burst's sparks fly about 100 units around it.
read -r cx cy < <(at 480 420)
near=$(box 380 340 200 160)
# Sky no spark, image or text reaches in the second a burst lives.
away=$(box 700 360 160 120)

# The window shows the game once its sky is drawn (it starts black).
drawn=
for _ in $(seq 300); do
    import -window "$wid" "$work/before.png" 2>/dev/null &&
        [ "$(convert "$work/before.png" -crop "$away" -format '%[fx:mean > 0.05]' info:)" = 1 ] && drawn=1 && break
    pause 0.2
done
[ -n "$drawn" ] || { echo "FAIL the window never showed the game"; exit 1; }

failures=0
burst_seen=
# The burst shows a frame or two after the click is reported; it is looked
# for in the next captures. The first burst of a run loads its files and GL
# program, and a slow (sanitizer) build can stall long enough that the
# sparks die before a frame shows them, or (the stall being one long frame
# step) fly far across the sky: up to three clicks, each from a quiet sky.
for attempt in 1 2 3; do
    xdotool mousemove --window "$wid" "$cx" "$cy" click 1
    wait_lines "$work/out" 'burst at' "$attempt" || { echo "FAIL the click made no burst"; cat "$work/out"; exit 1; }
    # Twenty frames grabbed back to back by one process (as raw window
    # dumps), compared afterwards: the sparks' second is not spent comparing.
    rm -f "$work"/after*.xwd
    import -silent -snaps 20 -window "$wid" "$work/after%02d.xwd"
    n_near=0 n_away=0
    for frame in "$work"/after*.xwd; do
        [ -s "$frame" ] || continue
        n_near=$(changed "$work/before.png" "$frame" "$near")
        n_away=$(changed "$work/before.png" "$frame" "$away")
        if [ "$n_near" -ge 300 ]; then
            [ "$n_away" -le 20 ] && burst_seen=1
            break
        fi
    done
    echo "attempt $attempt: $n_near pixels changed around the click, $n_away away from it"
    [ -n "$burst_seen" ] && break
    # The sparks of this burst are gone after two seconds.
    pause 2
    import -window "$wid" "$work/before.png"
done
[ -n "$burst_seen" ] || { echo "FAIL no burst around the click alone"; failures=$((failures + 1)); }
grep -q 'burst at 480, 420' "$work/out" || { echo "FAIL the click did not land on design (480, 420)"; cat "$work/out"; failures=$((failures + 1)); }

# SIGTERM closes the game in order (on_close runs).
kill -TERM "$pid"
wait "$pid"
rc=$?
pid=
[ "$rc" = 143 ] || { echo "FAIL the game ended with $rc"; failures=$((failures + 1)); }
grep -q 'score [1-9]' "$work/out" || { echo "FAIL on_close did not count the taps"; cat "$work/out"; failures=$((failures + 1)); }
clean_output "$work/out" || { echo "FAIL crash report"; cat "$work/out"; failures=$((failures + 1)); }

echo "$failures failed"
[ "$failures" = 0 ]
