#!/usr/bin/env bash
# Prepares a Lua 5.1.5 source tree for the build.
#
#   tools/fetch-lua.sh TREE [PATCH...]
#
# Gets Debian's lua5.1 source package (the pristine 5.1.5 tarball plus the
# Debian changes), checks the tarball's SHA-256, extracts it into TREE
# (replacing what is there), applies Debian's vararg stack fix and then each
# PATCH in order. Any patch that does not apply cleanly fails the script.
#
# The downloaded files are kept in a cache outside the build folders
# ($VANTREL_CACHE_DIR, default ~/.cache/vantrel-build: apart from the games'
# own cache folders under ~/.cache/vantrel), so rebuilds and fresh
# clones on the same machine do not fetch again. Fetching uses a private apt
# configuration built from the machine's own apt sources with their deb-src
# entries turned on; the system's apt state is not touched.
set -euo pipefail

tree=${1:?usage: fetch-lua.sh TREE [PATCH...]}
shift
patches=("$@")

orig=lua5.1_5.1.5.orig.tar.gz
orig_sha=2640fc56a795f29d28ef15e13c34a47e223960b0240e8cb0a82d9b0738695333
vararg_patch=0004-Fix-stack-overflow-in-vararg-functions.patch

cache=${VANTREL_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/vantrel-build}/lua5.1
mkdir -p "$cache"

die() { echo "fetch-lua: $*" >&2; exit 1; }

sha_of() { sha256sum "$1" | cut -d' ' -f1; }

# The Debian archive's checksum of a file, as listed in the cached .dsc.
dsc_sha() {
  awk -v f="$2" '/^Checksums-Sha256:/{on=1; next} /^[^ ]/{on=0} on && $3==f {print $1}' "$1"
}

cache_ok() {
  local dsc
  [ -f "$cache/$orig" ] && [ "$(sha_of "$cache/$orig")" = "$orig_sha" ] || return 1
  dsc=$(ls "$cache"/lua5.1_5.1.5-*.dsc 2>/dev/null | sort -V | tail -1)
  [ -n "$dsc" ] || return 1
  local deb=${dsc%.dsc}.debian.tar.xz
  [ -f "$deb" ] && [ "$(sha_of "$deb")" = "$(dsc_sha "$dsc" "$(basename "$deb")")" ]
}

# Turns every "deb" entry of the machine's apt sources into a "deb-src" one.
write_src_sources() {
  local out=$1 f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb\([[:space:]]\)/deb-src\1/p' "$f" >> "$out/src.list"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed 's/^Types:.*$/Types: deb-src/' "$f" > "$out/$(basename "$f")"
  done
  [ -s "$out/src.list" ] || rm -f "$out/src.list"
  ls "$out" | grep -q . || die "no apt sources found under /etc/apt"
}

fetch() {
  command -v apt-get >/dev/null || die "apt-get is needed to fetch Debian's lua5.1 source package"
  # apt downloads as its sandbox user when run as root: give it a folder of
  # its own that it can write, outside any home folder.
  local work
  work=$(mktemp -d /tmp/vantrel-lua-fetch.XXXXXX)
  trap 'rm -rf "$work"' RETURN
  chmod 755 "$work"
  mkdir -p "$work/etc" "$work/lists/partial" "$work/cache/archives/partial" "$work/dl"
  write_src_sources "$work/etc"
  if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
    chown -R _apt "$work/dl" "$work/lists" "$work/cache"
  fi
  local opts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$work/etc"
              -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache"
              -o "Debug::NoLocking=1" -q)
  echo "fetch-lua: fetching Debian's lua5.1 source package" >&2
  apt-get "${opts[@]}" update >"$work/update.log" 2>&1 || { cat "$work/update.log" >&2; die "apt-get update failed"; }
  (cd "$work/dl" && apt-get "${opts[@]}" source --download-only lua5.1) >"$work/source.log" 2>&1 \
    || { cat "$work/source.log" >&2; die "apt-get source failed"; }
  [ -f "$work/dl/$orig" ] || die "the source package carries no $orig"
  [ "$(sha_of "$work/dl/$orig")" = "$orig_sha" ] || die "$orig: SHA-256 mismatch"
  local f
  for f in "$work"/dl/*; do
    cp "$f" "$cache/.$(basename "$f").tmp" && mv "$cache/.$(basename "$f").tmp" "$cache/$(basename "$f")"
  done
}

# One fetch at a time; several build folders may configure together.
exec 8>"$cache/.lock"
flock 8
cache_ok || fetch
cache_ok || die "the cached source package in $cache does not verify"
flock -u 8

dsc=$(ls "$cache"/lua5.1_5.1.5-*.dsc | sort -V | tail -1)
debian_tar=${dsc%.dsc}.debian.tar.xz

rm -rf "$tree"
mkdir -p "$tree"
tar -xzf "$cache/$orig" -C "$tree" --strip-components=1
tar -xJf "$debian_tar" -C "$tree" "debian/patches/$vararg_patch"

apply() {
  patch -d "$tree" -p1 --forward --batch --no-backup-if-mismatch -r - -s < "$1" \
    || die "patch $(basename "$1") does not apply cleanly"
}
apply "$tree/debian/patches/$vararg_patch"
rm -rf "$tree/debian"
for p in "${patches[@]}"; do apply "$p"; done
touch "$tree/.prepared"
