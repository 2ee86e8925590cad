#!/usr/bin/env bash
# The whole point of the design: while a pulse sleeps on the only thread, its output is
# visibly on. Screenshots from another process tell what the X server really shows.
. "$(dirname "$0")/lib.sh"
HERE=$(dirname "$0")
SHOTS=$(mktemp -d)
start_program
trap 'rm -rf "$SHOTS"; [ -n "$PID" ] && kill "$PID" 2>/dev/null' EXIT
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
shot() { import -silent -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" "$SHOTS/$1.png" || fail "screenshot $1"; }
shot before
"$GUIDE" --port "$GUIDE_PORT" 1500 0 || fail "cannot send the frame"
sleep 0.7
shot during
sleep 1.5
shot after
python3 "$HERE/arrows.py" "$SHOTS/before.png" none || fail "before the pulse"
python3 "$HERE/arrows.py" "$SHOTS/during.png" right || fail "700 ms into the RA+ pulse"
python3 "$HERE/arrows.py" "$SHOTS/after.png" none || fail "after the pulse"
close_program
echo "RA+ was orange on the screen during its pulse and blue before and after"
