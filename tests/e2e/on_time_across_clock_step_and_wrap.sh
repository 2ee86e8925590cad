#!/usr/bin/env bash
# A night's two clock hazards on the built program: the wall clock is stepped by an hour
# (libfaketime, re-read on every call) after a connection's second frame, and the client's
# eight-digit stamp wraps to 0 a little later. Every frame is on time by the client's
# clock, so every one must run and be logged.
. "$(dirname "$0")/lib.sh"
FAKETIME_LIB=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
[ -e "$FAKETIME_LIB" ] || fail "libfaketime is not installed"
WORK=$(mktemp -d)
echo "+0" >"$WORK/offset"
export FAKETIME_TIMESTAMP_FILE="$WORK/offset" FAKETIME_NO_CACHE=1 DONT_FAKE_MONOTONIC=1
# A sanitizer build must accept a library preloaded before its runtime.
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 LD_PRELOAD=$FAKETIME_LIB start_program
trap 'rm -rf "$WORK"; [ -n "$PID" ] && kill "$PID" 2>/dev/null' EXIT
grep -q libfaketime "/proc/$PID/maps" || fail "the program runs without libfaketime"

# One connection, a frame a second, the first stamped 2.5 s before the wrap: frames 4 to 6
# are stamped after it. The wall clock steps once frame 2 has gone (its --verbose line).
coproc CLIENT { "$GUIDE" --port "$GUIDE_PORT" --stdin --verbose --first-stamp 99997500 2>"$WORK/sent"; }
# Bash forgets a coprocess's names once it has ended.
client=$CLIENT_PID to_client=${CLIENT[1]}
for ra in 11 12 13 14 15 16; do
  if [ "$ra" = 13 ]; then
    [ "$(grep -c ' sent ' "$WORK/sent")" = 2 ] || fail "frame 2 had not gone before the step"
    echo "+3600" >"$WORK/offset"
  fi
  echo "$ra 0" >&"$to_client"
  sleep 1
done
sleep 0.5
exec {to_client}>&-
wait "$client" || fail "the client could not send its frames: $(cat "$WORK/sent")"

# The log as a user copies it.
eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
xdotool mousemove $((X + 150)) $((Y + 160)) click 1 key ctrl+a key ctrl+c
sleep 0.3
LOG=$(xclip -o -selection clipboard) || fail "could not copy the log"
expected=""
for ra in 11 12 13 14 15 16; do expected+="Ser [ms]:  RA 000$ra   DE 00000"$'\n'; done
got=$(grep '^Ser \[ms\]' <<<"$LOG")$'\n'
[ "$got" = "$expected" ] || fail "pulse lines in the log:
$got
expected:
$expected"
close_program
echo "all six frames ran across a +1 h wall-clock step and a stamp wrap"
