# Shared by the compositor scripts: a Wayland session as a desktop gives it, weston with
# Xwayland on a private Xvfb (weston's x11 backend takes its pointer from that Xvfb), in a
# runtime folder of its own. Source it after defining fail (lib.sh does); start_in_session
# also takes PROGRAM and listening, check_pulse_and_press GUIDE and GUIDE_PORT from lib.sh.
#
# Xwayland takes the lowest free X display number, so each script runs in a mount and
# network namespace of its own (a private socket folder, own loopback) when it can: then
# scripts in parallel never meet on a socket, while the shared lock files in /tmp still
# give each server a number of its own. /tmp itself stays, as a clone, a build or this
# script may live there. The display numbers are read from what the servers report.
if [ -z "${WESTON_SESSION_PRIVATE:-}" ]; then
  mkdir -p /tmp/.X11-unix 2>/dev/null || true
  for ns in "unshare -mn" "unshare -rmn"; do
    if $ns true 2>/dev/null; then
      WESTON_SESSION_PRIVATE=1 exec $ns --propagation private bash -c \
        'mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix && ip link set lo up && exec bash "$@"' session "$0" "$@"
    fi
  done
  echo "No private namespace: the session shares the X socket folder and the guide port." >&2
fi

SESSION=$(mktemp -d)
export XDG_RUNTIME_DIR=$SESSION/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"
SESSION_PIDS=()
stop_session() {
  # A check may have stopped weston (SIGSTOP) and failed before it went on.
  for p in "${SESSION_PIDS[@]}"; do kill -CONT "$p" 2>/dev/null; kill "$p" 2>/dev/null || true; done
  wait "${SESSION_PIDS[@]}" 2>/dev/null || true
  rm -rf "$SESSION"
}

# Starts the host Xvfb and weston on it; sets HOST_DISPLAY, WAYLAND_SOCKET_NAME, WESTON_PID
# and XWAYLAND_DISPLAY (empty without Xwayland). Arguments: "xwayland" or "wayland-only".
start_session() {
  local mode=$1 xwayland=()
  [ "$mode" = xwayland ] && xwayland=(--xwayland)
  Xvfb -displayfd 8 -screen 0 1280x1024x24 -nolisten tcp 8>"$SESSION/xvfb.display" 2>"$SESSION/xvfb.log" &
  SESSION_PIDS+=($!)
  for _ in $(seq 100); do [ -s "$SESSION/xvfb.display" ] && break; sleep 0.05; done
  HOST_DISPLAY=:$(head -n 1 "$SESSION/xvfb.display")
  [ "$HOST_DISPLAY" != ":" ] || fail "Xvfb did not start"
  WAYLAND_SOCKET_NAME=orvalis-test
  # From the session's folder, where its recorder writes (see record_frames).
  (cd "$SESSION" && DISPLAY=$HOST_DISPLAY exec weston --backend=x11-backend.so --use-pixman --width=1024 --height=768 \
    --socket=$WAYLAND_SOCKET_NAME --debug --no-config "${xwayland[@]}" >"$SESSION/weston.log" 2>&1) &
  WESTON_PID=$!
  SESSION_PIDS+=($WESTON_PID)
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

ARROWS="$(dirname "${BASH_SOURCE[0]}")/arrows.py"
# Fails with WHAT unless the composited shot SESSION/NAME.png shows just these arrows on.
# Arguments: NAME ARROWS WHAT (ARROWS as arrows.py takes them: none, right, right,up, ...).
expect_arrows() {
  python3 "$ARROWS" --output "$SESSION/$1.png" "$2" || fail "$3"
}

# A new look reaches the compositor's output some time after the cause, longer on a loaded
# machine, and a shot itself takes a while there: so the checks wait for what they expect
# instead of looking once after a fixed delay. Moments are read on the wall clock, in ms.
now_ms() { date +%s%3N; }
sleep_until() {
  local left=$(($1 - $(now_ms)))
  if [ "$left" -gt 0 ]; then sleep "$((left / 1000)).$(printf '%03d' $((left % 1000)))"; fi
}
# How long a change with no deadline of its own may take to show: loose, it catches a hang.
SHOW_LIMIT_MS=10000

# Takes shots SESSION/NAME.png until one shows just ARROWS on; fails with WHAT when none of
# those begun before BY (in now_ms) does. For an arrow of a pulse, BY is the earliest moment
# that pulse can end, so that it is seen on during its run and not after.
# Arguments: NAME ARROWS WHAT BY.
await_arrows() {
  local said=$SESSION/$1.said
  while [ "$(now_ms)" -lt "$4" ]; do
    screenshot "$SESSION/$1.png"
    python3 "$ARROWS" --output "$SESSION/$1.png" "$2" >"$said" && return 0
  done
  [ -f "$said" ] && cat "$said"
  fail "$3"
}
# The same for a state that comes by itself (a pulse's end, a release), no sooner than FROM.
# Arguments: NAME ARROWS WHAT FROM.
await_arrows_from() {
  sleep_until "$4"
  await_arrows "$1" "$2" "$3" $(($4 + SHOW_LIMIT_MS))
}

# Waits until the composited output shows the pad (the program's first frame is up).
wait_for_pad() {
  for _ in $(seq 50); do
    screenshot "$SESSION/pad.png"
    python3 "$ARROWS" --output "$SESSION/pad.png" none >/dev/null && return 0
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

# A 1500 ms RA+ pulse from a client: RA+ orange during it, nothing orange before and
# after. Then RA- pressed by hand shows its pressed (orange) look until released. Last,
# RA- pressed during a 3000 ms pulse: the press waits for the pulse to end (the thread
# sleeps through it), and is then neither lost nor taken out of order.
check_pulse_and_press() {
  local sent at
  screenshot "$SESSION/before.png"
  expect_arrows before none "before the pulse"
  sent=$(now_ms)
  "$GUIDE" --port "$GUIDE_PORT" 1500 0 || fail "cannot send the frame"
  await_arrows during right "RA+ during its 1500 ms pulse" $((sent + 1500))
  await_arrows_from after none "after the pulse" $((sent + 1500))

  at=$(python3 "$ARROWS" --output --find left "$SESSION/after.png") || fail "no RA- arrow to press"
  point_at $at
  host_pointer mousedown 1
  await_arrows pressed left "RA- held down by hand" $(($(now_ms) + SHOW_LIMIT_MS))
  host_pointer mouseup 1
  point_at 5 700
  await_arrows_from released none "RA- released" "$(now_ms)"

  sent=$(now_ms)
  "$GUIDE" --port "$GUIDE_PORT" 3000 0 || fail "cannot send the frame"
  await_arrows pulse-to-press right "RA+ of the pulse to press RA- in" $((sent + 3000))
  point_at $at
  host_pointer mousedown 1
  await_arrows_from pressed-in-pulse left "RA- pressed during a pulse, after it" $((sent + 3000))
  host_pointer mouseup 1
  point_at 5 700
  await_arrows_from released-after-pulse none "RA- released after the pulse" "$(now_ms)"
}

# Frames that arrive while a pulse runs, and clients that leave meanwhile, are served once
# it is over. One client sends RA+ 1000 ms and, 0.3 s into that pulse, DE+ 2000 ms, and
# leaves; a second one, waiting meanwhile, sends RA+ 3000 ms and is served after the first.
# Each pulse is long enough to be seen after the look before it was (on two cores beside
# eight CPU hogs a shot and its judgement took 1.5 s and more).
check_frame_during_pulse() {
  local sent first second
  sent=$(now_ms)
  { echo "1000 0"; sleep 0.3; echo "0 2000"; } | "$GUIDE" --port "$GUIDE_PORT" --stdin &
  first=$!
  sleep 0.5
  "$GUIDE" --port "$GUIDE_PORT" 3000 0 &
  second=$!
  await_arrows second-frame up "DE+ of the frame sent during the RA+ pulse" $((sent + 3000))
  await_arrows second-client right "RA+ of the client that waited" $((sent + 6000))
  await_arrows_from both-served none "after both clients" $((sent + 6000))
  wait "$first" || fail "the first client could not send"
  wait "$second" || fail "the second client could not send"
}

# A client sends RA- 3000 ms, more bytes during the pulse, and leaves: they are read after
# the pulse (as a failed frame: they are out of step), the leaving is noticed, and the next
# client's DE- 3000 ms, sent while the first pulse runs, runs after it.
check_client_leaving_during_pulse() {
  local sent first second
  sent=$(now_ms)
  "$GUIDE" --port "$GUIDE_PORT" --repeat 2 --interval 300 --raw M00000000R-3000D00000M0000 &
  first=$!
  await_arrows leaving-client left "RA- of the client that leaves during it" $((sent + 3000))
  sleep_until $((sent + 600))
  "$GUIDE" --port "$GUIDE_PORT" -- 0 -3000 &
  second=$!
  await_arrows next-client down "DE- of the client after the one that left" $((sent + 6000))
  await_arrows_from after-next-client none "after the next client" $((sent + 6000))
  wait "$first" || fail "the leaving client could not send"
  wait "$second" || fail "the next client could not send"
}

# A compositor that draws no frame for a while, as a loaded machine's may, while a pulse
# runs: the program's wait for a frame gives up, but each look must still show once the
# compositor draws again, while its output is on. weston is stopped as RA+ 300 ms then DE-
# 2000 ms begin, so that their frames wait for it longer than the program's limit, and
# goes on 0.7 s in, well within DE-.
check_pulse_through_a_stalled_compositor() {
  local sent
  kill -STOP "$WESTON_PID"
  sent=$(now_ms)
  "$GUIDE" --port "$GUIDE_PORT" -- 300 -2000 || fail "cannot send the frame"
  sleep_until $((sent + 700))
  kill -CONT "$WESTON_PID"
  await_arrows stalled down "DE- once the stalled compositor drew again, during its pulse" $((sent + 2300))
  await_arrows_from stalled-over none "after the pulse that ran into a stall" $((sent + 2300))
}

# weston's recorder keeps every frame the compositor shows: Super+R starts and stops it,
# through weston's keyboard (the pointer must be in its window). The recording goes into
# $1, capture.wcap, with each frame as a picture, wcap-frame-N.png, in the order shown.
# weston logs each start and stop; a recording is under way once one more is logged.
recorder_says() { grep -c "$1" "$SESSION/weston.log"; }
start_recording() {
  local before
  before=$(recorder_says "starting recorder")
  point_at 300 300
  host_pointer key super+r
  for _ in $(seq 100); do [ "$(recorder_says "starting recorder")" -gt "$before" ] && return 0; sleep 0.1; done
  fail "weston's recorder did not start"
}
stop_recording() {
  local before
  before=$(recorder_says "stopping recorder")
  host_pointer key super+r
  for _ in $(seq 100); do [ "$(recorder_says "stopping recorder")" -gt "$before" ] && break; sleep 0.1; done
  [ "$(recorder_says "stopping recorder")" -gt "$before" ] || fail "weston's recorder did not stop"
  mkdir -p "$1"
  (cd "$1" && wcap-decode --all "$SESSION/capture.wcap" >/dev/null 2>&1) || fail "cannot decode the recording"
  mv "$SESSION/capture.wcap" "$1/"
}

RECORDED_PULSE="$(dirname "${BASH_SOURCE[0]}")/recorded_pulse.py"
# Its exit status for a recording with no arrow on in any frame.
RECORDED_NO_PULSE=$(cd "$(dirname "$RECORDED_PULSE")" && python3 -c 'import recorded_pulse; print(recorded_pulse.NO_PULSE)')

# With "Parallel guiding" ticked by the pointer, a frame for RA+ and DE+ puts both on in
# the same frame of the compositor: the first recorded frame that shows either shows both.
# On a loaded machine weston's recorder now and then keeps none of a pulse's frames (the
# compositor's own output shows both arrows on meanwhile): such a recording says nothing
# of the frames and the pulse is recorded again; any that shows the pulse is judged. Each
# recording runs until the output shows the pulse over, however late it came.
check_parallel_together() {
  local shots=$SESSION at try status sent
  screenshot "$shots/unticked.png"
  at=$(python3 "$ARROWS" --output --find check "$shots/unticked.png") ||
    fail "no check box to tick"
  point_at $at
  host_pointer click 1
  for try in 1 2 3 4 5; do
    start_recording
    sent=$(now_ms)
    "$GUIDE" --port "$GUIDE_PORT" 600 600 || fail "cannot send the frame"
    await_arrows_from "recorded-$try-over" none "the parallel pulse did not end" $((sent + 600))
    stop_recording "$shots/recorded-$try"
    status=0
    python3 "$RECORDED_PULSE" --together right,up \
      "$shots/recorded-$try/capture.wcap" "$shots/recorded-$try" || status=$?
    [ "$status" -eq "$RECORDED_NO_PULSE" ] || break
  done
  [ "$status" -eq 0 ] || fail "RA+ and DE+ not on together (600 ms each)"
}
