#!/usr/bin/env bash
# An INDI guider's pulses on the window: indi_setprop sends north and west in one command
# through Debian's indiserver and the built indi_wxorvalis, left at its default address, and
# the window's pad lights RA+ and then DE+ (in series) while each runs.
. "$(dirname "$0")/lib.sh"
HERE=$(dirname "$0")
DRIVER=${WXORVALIS_INDI_DRIVER:?the built driver, set by CTest}
DEVICE="wxOrvalis Guide Port"
SCRATCH=$(mktemp -d)
INDI_PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
INDI=""
trap '[ -n "$INDI" ] && kill -- -"$INDI" 2>/dev/null; [ -n "$PID" ] && kill "$PID" 2>/dev/null; rm -rf "$SCRATCH"' EXIT

start_program
# A home of its own for the driver's saved settings; a process group of its own for the
# server and its driver.
HOME=$SCRATCH setsid indiserver -p "$INDI_PORT" -u "$SCRATCH/indiserver" "$DRIVER" >"$SCRATCH/indiserver.log" 2>&1 &
INDI=$!
prop() { indi_getprop -p "$INDI_PORT" -1 "$DEVICE.$1" 2>/dev/null; }
for _ in $(seq 50); do [ -n "$(prop CONNECTION.CONNECT)" ] && break; sleep 0.1; done
indi_setprop -p "$INDI_PORT" "$DEVICE.CONNECTION.CONNECT=On" || fail "cannot reach the driver"
for _ in $(seq 50); do [ "$(prop CONNECTION._STATE)" = Ok ] && break; sleep 0.1; done
[ "$(prop CONNECTION._STATE)" = Ok ] || fail "the driver did not connect to the window: $(cat "$SCRATCH/indiserver.log")"

eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
shot() { import -silent -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" "$SCRATCH/$1.png" || fail "screenshot $1"; }
shot before
indi_setprop -p "$INDI_PORT" "$DEVICE.TELESCOPE_TIMED_GUIDE_NS.TIMED_GUIDE_N=1200" \
  "$DEVICE.TELESCOPE_TIMED_GUIDE_WE.TIMED_GUIDE_W=800" || fail "cannot send the pulses"
sleep 0.4
shot west
[ "$(prop TELESCOPE_TIMED_GUIDE_NS._STATE)" = Busy ] || fail "north is not Busy while its frame runs"
sleep 0.9
shot north
sleep 1.2
shot after
python3 "$HERE/arrows.py" "$SCRATCH/before.png" none || fail "before the pulses"
python3 "$HERE/arrows.py" "$SCRATCH/west.png" right || fail "400 ms into W 800 (RA+)"
python3 "$HERE/arrows.py" "$SCRATCH/north.png" up || fail "1300 ms in, N 1200 (DE+) after W"
python3 "$HERE/arrows.py" "$SCRATCH/after.png" none || fail "after the pulses"
for p in NS WE; do
  [ "$(prop TELESCOPE_TIMED_GUIDE_$p._STATE)" = Ok ] || fail "TELESCOPE_TIMED_GUIDE_$p is not Ok after its pulse"
done
close_program
echo "W 800 lit RA+, then N 1200 lit DE+, and both properties were Ok after"
