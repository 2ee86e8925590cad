#!/usr/bin/env bash
# At twice the density (GDK_SCALE=2) the pad's arrows are twice as large on the screen,
# drawn from the 2x pictures rather than the 1x ones doubled, their labels twice as large,
# nothing cut off; judged against the same program at the normal density.
. "$(dirname "$0")/lib.sh"
HERE=$(cd "$(dirname "$0")" && pwd)
SHOTS=$(mktemp -d)
trap 'rm -rf "$SHOTS"; [ -n "$PID" ] && kill "$PID" 2>/dev/null' EXIT
for scale in 1 2; do
  GDK_SCALE=$scale start_program
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
  import -silent -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" "$SHOTS/$scale.png" || fail "screenshot at $scale"
  close_program
done
python3 "$HERE/pad_density.py" "$SHOTS/1.png" "$SHOTS/2.png" "$HERE/../../images/pad_left.xpm" \
  "$HERE/../../images/pad_left_2x.xpm" || fail "the pad at GDK_SCALE=2"
