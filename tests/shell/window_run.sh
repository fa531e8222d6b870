#!/usr/bin/env bash
# Runs the fixture game, then the stacked cards, in a real window on a
# private X server (Xvfb), and checks their screenshots with the screenshot
# tests.
set -euo pipefail
vantrel=$1; test_bin=$2; game=$3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# The runs' own folders, never the user's.
export XDG_DATA_HOME=$out/data XDG_CACHE_HOME=$out/cache
# SDL's D-Bus link keeps a small buffer for the life of the process.
# No sound card is needed: the null backend plays into nothing.
export ALSOFT_DRIVERS=null
export LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp:${LSAN_OPTIONS:-}"
xvfb-run -a -s "-screen 0 1280x800x24" "$vantrel" --resource "$game" --frames 20 --screenshot "$out/shot.png"
VANTREL_WINDOW_SHOT="$out/shot.png" "$test_bin" --gtest_filter=Screenshot.WindowRunShowsTheFixture
# Stacked cards, drawn in depth order into the window's surface.
stacked=$(cd "$(dirname "$0")/../script/shots/stacked" && pwd)
xvfb-run -a -s "-screen 0 1280x800x24" "$vantrel" --resource "$stacked" --data "$out/stacked" --frames 5 \
  --screenshot "$out/stacked.png"
VANTREL_STACKED_SHOT="$out/stacked.png" "$test_bin" --gtest_filter=Screenshot.WindowRunDrawsTheStackedCards
