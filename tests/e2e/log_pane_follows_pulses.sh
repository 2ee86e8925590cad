#!/usr/bin/env bash
# The log pane tells the truth while pulses block the only thread: 12 pulses of 101 to
# 112 ms, a frame every 0.7 s, and a screenshot of the dialog 0.3 s after each pulse has
# ended. Each must show that pulse's line as the pane's last line, and no line twice.
# KEEP_SHOTS=DIR keeps the screenshots there for a look.
. "$(dirname "$0")/lib.sh"
HERE=$(dirname "$0")
SHOTS=${KEEP_SHOTS:-$(mktemp -d)}
start_program
trap '[ -z "${KEEP_SHOTS:-}" ] && rm -rf "$SHOTS"; [ -n "$PID" ] && kill "$PID" 2>/dev/null' EXIT
sleep 0.5

# The client connects first and stays connected until the last screenshot: its leaving
# would add a line.
coproc CLIENT { "$GUIDE" --port "$GUIDE_PORT" --stdin; }
client=$CLIENT_PID to_client=${CLIENT[1]}
sleep 0.5
# Times in µs from the shell's clock, so that the schedule does not drift with the sleeps.
now_us() { echo "${EPOCHREALTIME/./}"; }
sleep_until_us() {
  local left=$(($1 - $(now_us)))
  [ "$left" -gt 0 ] && sleep "$(printf '%d.%06d' $((left / 1000000)) $((left % 1000000)))"
  return 0
}
grabs=()
start=$(now_us)
for k in $(seq 12); do
  sent=$((start + 700000 * (k - 1)))
  ra=$((100 + k))
  sleep_until_us "$sent"
  echo "$ra 0" >&"$to_client"
  sleep_until_us $((sent + ra * 1000 + 300000))
  import -silent -window "$WINDOW" "$(printf '%s/shot%02d.png' "$SHOTS" "$k")" &
  grabs+=($!)
done
for grab in "${grabs[@]}"; do wait "$grab" || fail "a screenshot failed"; done
# The settled pane, drawn anew from scratch (unmapped and mapped again).
sleep 6
xdotool windowunmap --sync "$WINDOW" windowmap --sync "$WINDOW" || fail "could not map the window again"
sleep 0.5
import -silent -window "$WINDOW" "$SHOTS/rest.png" || fail "the last screenshot failed"
exec {to_client}>&-
wait "$client" || fail "the client could not send its frames"
python3 "$HERE/logrows.py" "$SHOTS/rest.png" "$SHOTS"/shot*.png || fail "the pane did not follow the pulses"
close_program
echo "after each of 12 pulses the pane's last line was that pulse's, and no line was shown twice"
