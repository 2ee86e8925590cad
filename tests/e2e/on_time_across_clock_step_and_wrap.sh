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

python3 - "$WORK/offset" <<'PY' || fail "the client could not send its frames"
import socket, sys, time
offset_file = sys.argv[1]
s = socket.create_connection(("127.0.0.1", 5618))
start = time.monotonic()
for i in range(6):
    if i == 2:
        with open(offset_file, "w") as f:
            f.write("+3600\n")
    # 2.5 s before the wrap at the first frame: frames 4 to 6 are stamped after it.
    stamp = (99_997_500 + int((time.monotonic() - start) * 1000)) % 100_000_000
    s.sendall(b"M%08dR%05dD00000" % (stamp, 11 + i))
    time.sleep(1)
time.sleep(0.5)
s.close()
PY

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
