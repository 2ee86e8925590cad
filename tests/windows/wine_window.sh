# Shared by the Windows tests that drive wxorvalis.exe's window under Wine: a Wine
# session of the test's own started, a scratch folder for screenshots (SHOTS), waiting
# for the window to show and listen, screenshots of it, its commands. Source it after
# reading the arguments; PID, when set, is a program to end if the test fails.
GUIDE_PORT=${WXORVALIS_GUIDE_PORT:?the guide port, set by CTest}
ARROWS=$(dirname "${BASH_SOURCE[0]}")/../e2e/arrows.py
fail() { echo "FAIL: $*" >&2; exit 1; }
. "$(dirname "${BASH_SOURCE[0]}")/wine_session.sh"
SHOTS=$(mktemp -d)
PID=""
trap '[ -n "$PID" ] && kill "$PID" 2>/dev/null; rm -rf "$SHOTS"; stop_wine_session' EXIT
start_wine_session

listening() {
  awk -v p=":$(printf '%04X' "$GUIDE_PORT")" '$2 ~ p"$" && $4 == "0A" { found = 1 } END { exit !found }' /proc/net/tcp
}

# Waits for the window to show and the guide port to listen, while the process PID (the
# one started, or empty when it was started otherwise) runs, and then for its pad to be
# drawn: a window is mapped before its first paint, which on busy cores comes seconds
# later. Drawn is the pad's arrows on the screen, all off, the same in two shots in a row.
# Sets WINDOW, X, Y, WIDTH and HEIGHT.
wait_for_window() {
  local pid=$1
  WINDOW=""
  for _ in $(seq 200); do
    WINDOW=$(xdotool search --onlyvisible --name '^wxOrvalis$' 2>/dev/null | head -n 1)
    [ -n "$WINDOW" ] && listening && break
    [ -z "$pid" ] || kill -0 "$pid" 2>/dev/null || fail "the program exited before showing its window"
    sleep 0.1
  done
  [ -n "$WINDOW" ] && listening || fail "no window listening on port $GUIDE_PORT after 20 s"
  eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
  rm -f "$SHOTS/drawing.png"
  for _ in $(seq 100); do
    shot drawn
    python3 "$ARROWS" "$SHOTS/drawn.png" none >/dev/null && [ -e "$SHOTS/drawing.png" ] &&
      compare -metric AE "$SHOTS/drawing.png" "$SHOTS/drawn.png" null: 2>/dev/null && return 0
    mv "$SHOTS/drawn.png" "$SHOTS/drawing.png"
    sleep 0.1
  done
  fail "the window's pad was not drawn, or did not settle, within 100 shots"
}

shot() { import -silent -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" "$SHOTS/$1.png" || fail "screenshot $1"; }

# The commands sit in a column at the top right; their places follow the layout.
click_command() {
  xdotool mousemove $((X + WIDTH * 81 / 100)) $((Y + $1)) click 1
}
click_quit() { click_command $((HEIGHT * 22 / 100)); }
