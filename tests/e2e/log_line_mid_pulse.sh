#!/usr/bin/env bash
# The pulse's log line is in the pane while the pulse runs, not only after it: a shot of
# the dialog taken mid-pulse, with RA+ lit in it, shows the pane as it is once the pulse
# is over (the client stays connected, so the pulse's line stays the last), and unlike
# the pane before the frame.
. "$(dirname "$0")/lib.sh"
HERE=$(dirname "$0")
SHOTS=${KEEP_SHOTS:-$(mktemp -d)}
start_program
trap '[ -z "${KEEP_SHOTS:-}" ] && rm -rf "$SHOTS"; [ -n "$PID" ] && kill "$PID" 2>/dev/null' EXIT
coproc CLIENT { "$GUIDE" --port "$GUIDE_PORT" --stdin; }
client=$CLIENT_PID to_client=${CLIENT[1]}
sleep 1
import -silent -window "$WINDOW" "$SHOTS/before.png" || fail "the shot before the frame failed"
# Long enough that a shot begun half a second in is taken while it runs, on loaded cores too.
echo "4000 0" >&"$to_client"
sleep 0.5
import -silent -window "$WINDOW" "$SHOTS/mid.png" || fail "the mid-pulse shot failed"
sleep 5
import -silent -window "$WINDOW" "$SHOTS/after.png" || fail "the shot after the pulse failed"
exec {to_client}>&-
wait "$client" || fail "the client could not send its frame"
python3 "$HERE/arrows.py" "$SHOTS/mid.png" right || fail "the mid-pulse shot does not show RA+ lit"
python3 - "$HERE" "$SHOTS" <<'PY' || fail "the pulse's line was not in the pane mid-pulse"
import sys
sys.path.insert(0, sys.argv[1])
from logrows import rows
shots = sys.argv[2]
before, mid, after = (rows(f"{shots}/{name}.png") for name in ("before", "mid", "after"))
if not after or after[-1] in before:
    sys.exit(f"the settled pane's last line was there before the frame ({len(before)} and {len(after)} rows)")
if mid != after:
    sys.exit(f"mid-pulse the pane shows {len(mid)} rows, not the settled pane's {len(after)}")
PY
close_program
echo "the pulse's line was in the pane mid-pulse, as after it"
