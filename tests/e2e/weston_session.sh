# Shared by the compositor scripts: a Wayland session as a desktop gives it, weston with
# Xwayland on a private Xvfb (weston's x11 backend takes its pointer from that Xvfb), in a
# runtime folder of its own. Source it after defining fail (lib.sh does); start_in_session
# also takes PROGRAM and listening, check_pulse_and_press GUIDE and GUIDE_PORT from lib.sh.
#
# Xwayland takes the lowest free X display number, so each script runs in a mount and
# network namespace of its own (private /tmp, own loopback) when it can: then scripts in
# parallel never meet. The display numbers are read from what the servers report.
if [ -z "${WESTON_SESSION_PRIVATE:-}" ]; then
  for ns in "unshare -mn" "unshare -rmn"; do
    if $ns true 2>/dev/null; then
      WESTON_SESSION_PRIVATE=1 exec $ns --propagation private bash -c \
        'mount -t tmpfs tmpfs /tmp && ip link set lo up && exec bash "$@"' session "$0" "$@"
    fi
  done
  echo "No private namespace: the session shares /tmp and the guide port." >&2
fi

SESSION=$(mktemp -d)
export XDG_RUNTIME_DIR=$SESSION/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"
SESSION_PIDS=()
stop_session() {
  for p in "${SESSION_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait "${SESSION_PIDS[@]}" 2>/dev/null || true
  rm -rf "$SESSION"
}

# Starts the host Xvfb and weston on it; sets HOST_DISPLAY, WAYLAND_SOCKET_NAME and
# XWAYLAND_DISPLAY (empty without Xwayland). Arguments: "xwayland" or "wayland-only".
start_session() {
  local mode=$1 xwayland=()
  [ "$mode" = xwayland ] && xwayland=(--xwayland)
  Xvfb -displayfd 8 -screen 0 1280x1024x24 -nolisten tcp 8>"$SESSION/xvfb.display" 2>"$SESSION/xvfb.log" &
  SESSION_PIDS+=($!)
  for _ in $(seq 100); do [ -s "$SESSION/xvfb.display" ] && break; sleep 0.05; done
  HOST_DISPLAY=:$(head -n 1 "$SESSION/xvfb.display")
  [ "$HOST_DISPLAY" != ":" ] || fail "Xvfb did not start"
  WAYLAND_SOCKET_NAME=orvalis-test
  DISPLAY=$HOST_DISPLAY weston --backend=x11-backend.so --use-pixman --width=1024 --height=768 \
    --socket=$WAYLAND_SOCKET_NAME --debug --no-config "${xwayland[@]}" >"$SESSION/weston.log" 2>&1 &
  SESSION_PIDS+=($!)
  XWAYLAND_DISPLAY=""
  for _ in $(seq 200); do
    if [ -S "$XDG_RUNTIME_DIR/$WAYLAND_SOCKET_NAME" ]; then
      [ "$mode" = xwayland ] || return 0
      XWAYLAND_DISPLAY=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$SESSION/weston.log" | head -n 1)
      [ -n "$XWAYLAND_DISPLAY" ] && return 0
    fi
    sleep 0.05
  done
  cat "$SESSION/weston.log" >&2
  fail "weston did not start"
}

# The composited output as the user sees it, into $1.
screenshot() {
  local dir
  dir=$(mktemp -d "$SESSION/shot.XXXX")
  (cd "$dir" && WAYLAND_DISPLAY=$WAYLAND_SOCKET_NAME weston-screenshooter >/dev/null 2>&1) || fail "weston-screenshooter"
  mv "$dir"/*.png "$1" || fail "no screenshot"
  rmdir "$dir"
}

# Starts the program as the session's desktop would (with the environment as the calling
# script has set it), sets PID, and waits for its listener and its pad on the screen.
start_in_session() {
  "$PROGRAM" >"$SESSION/program.log" 2>&1 &
  PID=$!
  for _ in $(seq 100); do
    listening && break
    kill -0 "$PID" 2>/dev/null || { cat "$SESSION/program.log" >&2; fail "the program exited"; }
    sleep 0.1
  done
  listening || fail "no listener after 10 s"
  wait_for_pad
}

# Waits until the composited output shows the pad (the program's first frame is up).
wait_for_pad() {
  for _ in $(seq 50); do
    screenshot "$SESSION/pad.png"
    python3 "$(dirname "${BASH_SOURCE[0]}")/arrows.py" --output "$SESSION/pad.png" none >/dev/null && return 0
    sleep 0.2
  done
  fail "the pad never showed on the compositor's output"
}

# The pointer through weston's own input: its x11 backend window sits at the host's origin
# and takes the host Xvfb's pointer, but only once the pointer has entered that window, so
# the host screen is larger and the pointer comes in from outside.
host_pointer() { DISPLAY=$HOST_DISPLAY xdotool "$@"; }
point_at() {
  host_pointer mousemove 1200 1000
  sleep 0.2
  host_pointer mousemove "$1" "$2"
  sleep 0.3
}

# A 1500 ms RA+ pulse from a client: RA+ orange in the middle of it, nothing orange before
# and after. Then RA- pressed by hand shows its pressed (orange) look until released. Last,
# RA- pressed during a pulse: the press waits for the pulse to end (the thread sleeps
# through it), and is then neither lost nor taken out of order.
check_pulse_and_press() {
  local arrows shots=$SESSION
  arrows="$(dirname "${BASH_SOURCE[0]}")/arrows.py"
  screenshot "$shots/before.png"
  "$GUIDE" --port "$GUIDE_PORT" 1500 0 || fail "cannot send the frame"
  sleep 0.7
  screenshot "$shots/during.png"
  sleep 1.5
  screenshot "$shots/after.png"
  python3 "$arrows" --output "$shots/before.png" none || fail "before the pulse"
  python3 "$arrows" --output "$shots/during.png" right || fail "700 ms into the RA+ pulse"
  python3 "$arrows" --output "$shots/after.png" none || fail "after the pulse"

  local at
  at=$(python3 "$arrows" --output --find left "$shots/after.png") || fail "no RA- arrow to press"
  point_at $at
  host_pointer mousedown 1
  sleep 0.5
  screenshot "$shots/pressed.png"
  host_pointer mouseup 1
  point_at 5 700
  sleep 0.2
  screenshot "$shots/released.png"
  python3 "$arrows" --output "$shots/pressed.png" left || fail "RA- held down by hand"
  python3 "$arrows" --output "$shots/released.png" none || fail "RA- released"

  "$GUIDE" --port "$GUIDE_PORT" 1500 0 || fail "cannot send the frame"
  sleep 0.5
  point_at $at
  host_pointer mousedown 1
  sleep 1.5
  screenshot "$shots/pressed-in-pulse.png"
  host_pointer mouseup 1
  point_at 5 700
  sleep 0.2
  screenshot "$shots/released-after-pulse.png"
  python3 "$arrows" --output "$shots/pressed-in-pulse.png" left || fail "RA- pressed during a pulse, after it"
  python3 "$arrows" --output "$shots/released-after-pulse.png" none || fail "RA- released after the pulse"
}
