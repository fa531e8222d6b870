#!/bin/sh
# Runs a command (a `vantrel` run) with "--data DIR" added, DIR a fresh
# temporary folder removed afterwards, so the run neither reads nor leaves
# anything in the user's folders. usage: with_data.sh COMMAND [ARGS...]
dir=$(mktemp -d) || exit 1
"$@" --data "$dir"
rc=$?
rm -rf "$dir"
exit $rc
