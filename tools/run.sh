#!/usr/bin/env bash
# Starts the bundled game.
set -euo pipefail
build=${1:-build}
exec "$build/vantrel" "${@:2}"
