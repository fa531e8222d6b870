#!/usr/bin/env bash
# Runs the example programs of the Lua distribution's test folder on the
# engine's Lua core (interpreter and compiler built over the changed
# collector), once with the default collector settings and once with a
# collector that runs almost all the time, and checks their output.
#   lua_samples.sh LUA LUAC TESTDIR
set -uo pipefail
lua=$(realpath "$1") luac=$(realpath "$2") dir=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fails=0

# expect NAME PATTERN COMMAND...: the command must succeed and print a line
# containing PATTERN (fixed text).
expect() {
  local name=$1 pattern=$2; shift 2
  local out
  if ! out=$("$@" 2>&1); then
    echo "FAIL $name: exit status non-zero"; echo "$out" | tail -5; fails=$((fails+1)); return
  fi
  if ! grep -qF -- "$pattern" <<<"$out"; then
    echo "FAIL $name: no line with '$pattern'"; echo "$out" | tail -5; fails=$((fails+1)); return
  fi
  echo "ok   $name"
}

run_all() {
  cd "$dir" || exit 1
  expect hello "Hello world, from Lua 5.1!" "$lua" hello.lua
  expect bisect "after 20 steps, root is 1.3247179985046387 with error 9.5e-07" "$lua" bisect.lua
  expect cf "F 104 106 108 109 111 113 115 117 118 120" "$lua" cf.lua
  expect echo "2	two" "$lua" echo.lua one two
  expect env "nil	lua-sample	/nowhere" env -u a USER=lua-sample PATH=/nowhere "$lua" env.lua
  expect factorial "16! = 20922789888000" "$lua" factorial.lua
  expect fib "cached	24	46368	" "$lua" fib.lua
  expect fibfor "987" "$lua" fibfor.lua
  # life.lua takes seconds under the sanitizers: once is enough.
  [ -n "${LUA_INIT:-}" ] || expect life "Life - generation 2000" "$lua" life.lua
  expect printf "Hello there from Lua 5.1 on" "$lua" printf.lua
  expect sieve "997" "$lua" sieve.lua
  expect sort "Apr,Aug,Dec,Feb,Jan,Jul,Jun,Mar,May,Nov,Oct,Sep" "$lua" sort.lua
  expect trace-calls ">>> end trace-calls.lua" "$lua" trace-calls.lua
  expect trace-globals "b is now 200 (was nil)" "$lua" trace-globals.lua
  expect xd "00000000  48 65 6C 6C 6F" sh -c "printf 'Hello, world' | '$lua' xd.lua"
  expect globals "ALIVE:" sh -c "'$luac' -p -l life.lua | '$lua' globals.lua | sort | '$lua' table.lua"
  expect luac "Hello world, from Lua 5.1!" sh -c "cd '$work' && '$lua' '$dir/luac.lua' '$dir/hello.lua' && '$lua' luac.out"
  # readonly.lua stops on purpose at its first redefinition.
  local out
  if out=$("$lua" readonly.lua 2>&1); then
    echo "FAIL readonly: ran to the end"; fails=$((fails+1))
  elif ! grep -qF "cannot redefine global variable \`y'" <<<"$out"; then
    echo "FAIL readonly: wrong error"; echo "$out" | tail -3; fails=$((fails+1))
  else
    echo "ok   readonly"
  fi
}

echo "-- default collector"
unset LUA_INIT
run_all
echo "-- collector running continuously"
export LUA_INIT="collectgarbage('setpause', 1) collectgarbage('setstepmul', 50)"
run_all

[ "$fails" -eq 0 ] || { echo "$fails failure(s)"; exit 1; }
