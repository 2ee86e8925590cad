#!/usr/bin/env bash
# Makes the README's pictures from the real program: on a private Xvfb the dialog at rest
# (docs/dialog.png) and in the middle of an RA+ / DE- pulse (docs/pulse.png); in a Wayland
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
  "$BUILD/tools/wxorvalis-guide" 1500 0 >/dev/null &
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
"$BUILD/wxorvalis" &
PID=$!
trap 'kill $PID 2>/dev/null' EXIT
for _ in $(seq 100); do
  WINDOW=$(xdotool search --onlyvisible --name '^wxOrvalis$' 2>/dev/null | head -n 1) && [ -n "$WINDOW" ] && break
  sleep 0.1
done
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
