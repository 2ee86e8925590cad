#!/usr/bin/env bash
# Makes the README's pictures from the real program on a private Xvfb: the dialog at rest
# (docs/dialog.png) and in the middle of an RA+ / DE- pulse (docs/pulse.png).
# Usage: scripts/screenshot.sh [BUILD-DIR]   (after ./run.sh or ./test.sh has built it)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
if [ -z "${INSIDE_XVFB:-}" ]; then
  INSIDE_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$BUILD"
fi
. "$ROOT/scripts/window.sh"
"$BUILD/wxorvalis" &
PID=$!
trap 'kill $PID 2>/dev/null' EXIT
await_window "$PID"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
shot() { import -silent -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$ROOT/docs/$1.png"; }
shot dialog
# A first frame, to show its line in the log, then the pulse to catch while it runs.
"$BUILD/tools/wxorvalis-guide" 0 0 >/dev/null
"$BUILD/tools/wxorvalis-guide" --repeat 2 --interval 300 500 -200 &
GUIDE=$!
sleep 0.5
shot pulse
wait $GUIDE
echo "wrote docs/dialog.png and docs/pulse.png"
