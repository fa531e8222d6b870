#!/usr/bin/env bash
# Installs the Debian packages of a list that are missing: LIST, else
# tools/debian-packages.txt (what building, running and testing need).
# Runs `apt-get update` once, and only when something must be installed.
# usage: setup.sh [LIST]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
list=${1:-$here/debian-packages.txt}

wanted=()
while read -r pkg; do
  pkg=${pkg%%#*}; pkg=${pkg//[[:space:]]/}
  [ -n "$pkg" ] || continue
  wanted+=("$pkg")
done < "$list"

# One query for the whole list: dpkg-query reads its whole database each
# time, a fifth of a second, ten seconds of every `make test` when asked
# package by package. A package it does not know is left out of its answer.
declare -A installed=()
while read -r pkg status; do
  if [ "$status" = "install ok installed" ]; then installed[$pkg]=1; fi
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null || true)
missing=()
for pkg in "${wanted[@]}"; do
  [ -n "${installed[$pkg]:-}" ] || missing+=("$pkg")
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
