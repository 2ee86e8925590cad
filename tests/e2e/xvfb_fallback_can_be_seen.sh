#!/usr/bin/env bash
# With no DISPLAY, run.sh puts the window on a private Xvfb that no screen shows. What it
# prints must be enough to see the window: the picture command, pasted as printed, shows
# the dialog with its pad.
. "$(dirname "$0")/lib.sh"
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
SCRATCH=$(mktemp -d)
GROUP=""
trap '[ -n "$GROUP" ] && kill -- -"$GROUP" 2>/dev/null; rm -rf "$SCRATCH"' EXIT

# A process group of its own, so that the Xvfb and the program under it end with it.
setsid bash -c '. "$1/scripts/common.sh"; unset DISPLAY; on_display "$2"' fallback "$ROOT" "$PROGRAM" \
  2>"$SCRATCH/said" &
GROUP=$!

command=""
for _ in $(seq 100); do
  command=$(sed -n 's/^ *To see it: *//p' "$SCRATCH/said")
  [ -n "$command" ] && break
  sleep 0.1
done
[ -n "$command" ] || fail "no picture command in what the fallback said: $(cat "$SCRATCH/said")"
grep -q "nothing appears on any screen" "$SCRATCH/said" || fail "the fallback does not say that nothing is shown"

# The same display and authority for finding the window and cropping the picture to it.
read -r display authority < <(sed -n 's/^\(DISPLAY=[^ ]*\) \(XAUTHORITY=[^ ]*\) .*/\1 \2/p' <<<"$command")
[ -n "$display" ] && [ -n "$authority" ] || fail "the picture command names no display: $command"
window=""
for _ in $(seq 100); do
  window=$(env "$display" "$authority" xdotool search --onlyvisible --name '^wxOrvalis$' 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "no window on the fallback's display"
sleep 0.5

(cd "$SCRATCH" && eval "$command") || fail "the printed command failed: $command"
[ -s "$SCRATCH/shot.png" ] || fail "the printed command made no shot.png"
eval "$(env "$display" "$authority" xdotool getwindowgeometry --shell "$window")"
convert "$SCRATCH/shot.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$SCRATCH/dialog.png"
python3 "$HERE/arrows.py" "$SCRATCH/dialog.png" none || fail "the picture does not show the pad"

env "$display" "$authority" "$CLOSE_WINDOW" "$window"
for _ in $(seq 100); do
  kill -0 "$GROUP" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$GROUP" 2>/dev/null && fail "the program did not end on a close request"
wait "$GROUP"
STATUS=$?
GROUP=""
[ "$STATUS" -eq 255 ] || fail "exit status $STATUS through the fallback, expected 255"
echo "the fallback's picture command showed the dialog; closing it ended the run with 255"
