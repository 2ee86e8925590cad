#!/usr/bin/env bash
# A newcomer's ./run.sh while another server holds the guide port: before the window
# opens, run.sh says that the port is taken, by which program and PID, and what to do;
# the window still opens, its log saying the port's own line. The real run.sh, on the
# built tree, with no DISPLAY, in a network namespace of its own.
. "$(dirname "$0")/../kit/private_network.sh"
. "$(dirname "$0")/lib.sh"
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD_DIR=$(dirname "$PROGRAM")
SCRATCH=$(mktemp -d)
RUN="" HOLDER=""
trap '[ -n "$RUN" ] && kill -KILL -- -"$RUN" 2>/dev/null; [ -n "$HOLDER" ] && kill "$HOLDER" 2>/dev/null; rm -rf "$SCRATCH"' EXIT

"$BUILD_DIR/wxorvalisd" --quiet &
HOLDER=$!
for _ in $(seq 100); do listening && break; sleep 0.1; done
listening || fail "wxorvalisd did not take the guide port"

set -m
(unset DISPLAY WAYLAND_DISPLAY; BUILD=$BUILD_DIR exec "$ROOT/run.sh") >"$SCRATCH/said" 2>&1 &
RUN=$!
set +m
for _ in $(seq 300); do
  grep -q "To see it" "$SCRATCH/said" && break
  kill -0 "$RUN" 2>/dev/null || fail "run.sh ended: $(cat "$SCRATCH/said")"
  sleep 0.1
done
said=$(cat "$SCRATCH/said")
warning="The guide port $GUIDE_PORT is already taken, by wxorvalisd (PID $HOLDER)."
grep -qxF "$warning" <<<"$said" || fail "run.sh did not say '$warning': $said"
grep -qF "End that program (kill $HOLDER), then start ./run.sh again." <<<"$said" ||
  fail "run.sh did not say what to do: $said"
[ "$(grep -nF "$warning" <<<"$said" | cut -d: -f1)" -lt "$(grep -n "No DISPLAY" <<<"$said" | cut -d: -f1)" ] ||
  fail "the warning came after the window was started: $said"

# The window's log, as a user copies it.
read -r display authority < <(sed -n 's/^ *To see it: *\(DISPLAY=[^ ]*\) \(XAUTHORITY=[^ ]*\) .*/\1 \2/p' <<<"$said")
export "${display?}" "${authority?}"
window=""
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --name '^wxOrvalis$' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "no window on run.sh's Xvfb"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + 150)) $((Y + 160)) click 1 key ctrl+a key ctrl+c
sleep 0.3
log=$(xclip -o -selection clipboard) || fail "could not copy the log"
grep -qxF "Could not listen at the specified port !" <<<"$log" || fail "the window's log: $log"
echo "run.sh named wxorvalisd (PID $HOLDER) on port $GUIDE_PORT before the window, whose log says it could not listen"
