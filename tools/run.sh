#!/usr/bin/env bash
# Starts the bundled game: in a window when a display exists ($DISPLAY or
# $WAYLAND_DISPLAY), otherwise headless for a few seconds of frames, writing a
# screenshot of the last one.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
resource=${VANTREL_RESOURCE_DIR:-$here/resource}
shot="$build/screenshot.png"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  rc=0
  "$build/vantrel" --resource "$resource" "${@:2}" || rc=$?
  # 3: no window could be opened; run headless instead.
  [ "$rc" -eq 3 ] || exit "$rc"
  echo "run: no window; running headless"
fi
# The bundled game gets one tap in the sky 20 frames before the end, so the
# picture shows its spark burst beside the text and the moving images.
tap=()
if [ "$resource" = "$here/resource" ]; then
  tap=(--touch 160:start:1:480:420 --touch 161:ended:1:480:420)
fi
"$build/vantrel" --headless --resource "$resource" --frames 180 --frame-ms 16.667 --screenshot "$shot" "${tap[@]}" "${@:2}"
echo "run: screenshot of the last frame in $shot"
