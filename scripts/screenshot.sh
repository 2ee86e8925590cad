#!/usr/bin/env bash
# Makes the README's pictures from the real program: on a private Xvfb the dialog at rest
# (docs/dialog.png), in the middle of a serial pulse (docs/pulse.png), and with "Parallel
# guiding" ticked in the middle of a parallel one (docs/pulse-parallel.png); in a Wayland
# session (weston with Xwayland, the program started as a desktop starts it) the whole
# composited output in the middle of an RA+ pulse (docs/wayland.png).
# Usage: scripts/screenshot.sh [BUILD-DIR]   (after ./run.sh or ./test.sh has built it)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}

if [ "${2:-}" = wayland ]; then
  fail() { echo "screenshot: $*" >&2; exit 1; }
  . "$ROOT/tests/e2e/weston_session.sh"
  PID=""
  trap '[ -n "$PID" ] && kill $PID 2>/dev/null; stop_session' EXIT
  start_session xwayland
  env -u GDK_BACKEND WAYLAND_DISPLAY="$WAYLAND_SOCKET_NAME" DISPLAY="$XWAYLAND_DISPLAY" "$BUILD/wxorvalis" &
  PID=$!
  wait_for_pad
  "$BUILD/wxorvalis-guide" 1500 0 >/dev/null &
  GUIDE=$!
  sleep 0.7
  screenshot "$ROOT/docs/wayland.png"
  wait $GUIDE
  echo "wrote docs/wayland.png"
  exit 0
fi

if [ -z "${INSIDE_XVFB:-}" ]; then
  "$0" "$BUILD" wayland
  INSIDE_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$BUILD"
fi
GUIDE=$BUILD/wxorvalis-guide
SCRATCH=$(mktemp -d)
. "$ROOT/scripts/window.sh"
"$BUILD/wxorvalis" &
PID=$!
trap 'kill $PID 2>/dev/null; rm -rf "$SCRATCH"' EXIT
await_window "$PID"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
shot() { import -silent -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$1"; }
shot "$ROOT/docs/dialog.png"

# Sends six frames of RA 500 ms and DE -200 ms over one connection, so that the log shows
# pulse lines rather than the connection's, and shoots AT seconds into the last pulse.
shoot_last_pulse() {
  local at=$1 picture=$2 sent=$SCRATCH/sent
  : >"$sent"
  "$GUIDE" --verbose --repeat 6 --interval 900 500 -200 2>"$sent" &
  local guide=$!
  # --verbose tells when each frame has gone; the pulse starts at once.
  for _ in $(seq 200); do
    [ "$(wc -l <"$sent")" -ge 6 ] && break
    sleep 0.05
  done
  sleep "$at"
  shot "$picture"
  wait $guide
  # The tool is done once the frame has gone; the pulse is not.
  sleep 1
}

# Serial: RA+ for its 500 ms, then DE- for 200 ms; at 0.25 s RA+ is on.
shoot_last_pulse 0.25 "$ROOT/docs/pulse.png"

# The check box lies right of the pad's arrows (the blue pixels), beyond the pad's gap:
# the first thing drawn there is the left edge of its box.
shot "$SCRATCH/rest.png"
read -r BOX_X BOX_Y < <(python3 -c '
import sys
sys.path.insert(0, sys.argv[1])
from arrows import read_ppm
width, height, pixels = read_ppm(sys.argv[2])
pixel = lambda x, y: pixels[3 * (y * width + x):3 * (y * width + x) + 3]
blue = [(x, y) for y in range(height // 2, height) for x in range(width)
        if pixel(x, y)[2] > 150 and pixel(x, y)[0] < 110]
right = max(x for x, _ in blue)
top, bottom = min(y for _, y in blue), max(y for _, y in blue)
background = pixel(right + 8, (top + bottom) // 2)
differs = lambda x, y: sum(abs(a - b) for a, b in zip(pixel(x, y), background)) > 60
for x in range(right + 8, width):
    edge = [y for y in range(top, bottom + 1) if differs(x, y)]
    if edge:
        print(x + (edge[-1] - edge[0]) // 2, (edge[0] + edge[-1]) // 2)
        break
' "$ROOT/tests/e2e" "$SCRATCH/rest.png")
xdotool mousemove --sync $((X + BOX_X)) $((Y + BOX_Y)) click 1
# Moved off again, so that the box is drawn without its hover look.
xdotool mousemove --sync $((X + WIDTH + 20)) $((Y + HEIGHT + 20))
sleep 0.3

# Parallel: RA+ and DE- start together; at 0.1 s both are on.
shoot_last_pulse 0.1 "$ROOT/docs/pulse-parallel.png"
echo "wrote docs/dialog.png, docs/pulse.png and docs/pulse-parallel.png"
