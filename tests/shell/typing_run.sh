#!/usr/bin/env bash
# Types into a text box of a game running in a real window on a private X
# server (Xvfb): xdotool clicks the box, types "hellp", a backspace and
# "o world", and presses return; the game writes out what its box received
# when input ends.
set -euo pipefail
vantrel=$1; game=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# The runs' own folders, never the user's.
export XDG_DATA_HOME=$out/data XDG_CACHE_HOME=$out/cache
export ALSOFT_DRIVERS=null
export LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp:${LSAN_OPTIONS:-}"
cat > "$out/drive.sh" <<'DRIVE'
#!/usr/bin/env bash
set -u
vantrel=$1; game=$2; log=$3
. "$WAIT_KIT"
"$vantrel" --resource "$game" --frames 100000 > "$log" 2>&1 &
pid=$!
# The window exists and the game has drawn (the game's own log says it started).
wid=""
for _ in $(seq 1 600); do
  wid=$(xdotool search --name '^Typing Fixture$' 2>/dev/null | head -n1 || true)
  [ -n "$wid" ] && break
  pause 0.1
done
[ -n "$wid" ] || { echo "no window"; kill "$pid"; exit 1; }
xdotool windowfocus --sync "$wid" 2>/dev/null || true
# Click the middle of the window: inside the box, until the box is active.
for _ in $(seq 1 60); do
  xdotool mousemove --window "$wid" 480 320 click 1
  for _ in $(seq 1 10); do grep -q ACTIVE "$log" && break 2; pause 0.1; done
done
grep -q ACTIVE "$log" || { echo "the box never became active"; kill "$pid"; exit 1; }
xdotool type --delay 20 'hellp'
xdotool key BackSpace
xdotool type --delay 20 'o world'
xdotool key Return
# The box ends input on the return and the game writes what it got; then
# the window is closed.
wait_lines "$log" '^TYPED' 1 "$pid"
xdotool windowclose "$wid" 2>/dev/null || kill "$pid"
for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; pause 0.1; done
kill -0 "$pid" 2>/dev/null && kill -9 "$pid"
wait "$pid" || true
DRIVE
chmod +x "$out/drive.sh"
export WAIT_KIT
WAIT_KIT="$(cd "$(dirname "$0")" && pwd)/wait_kit.sh"
status=0
xvfb-run -a -s "-screen 0 1280x800x24" "$out/drive.sh" "$vantrel" "$game" "$out/log" || status=$?
cat "$out/log"
[ "$status" -eq 0 ] || exit "$status"
grep -qx 'TYPED hello world' "$out/log"
