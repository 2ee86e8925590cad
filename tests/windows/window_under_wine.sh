#!/usr/bin/env bash
# wxorvalis.exe under Wine as a Windows user meets it, driven by the Linux guide client
# and by wxorvalis-guide.exe: the start-up lines, a second copy refused the port, a serial
# and a parallel pulse lit on the screen while they run and off after, the busy refusal,
# the lost connection, a hand press, About's text, Quit's exit status with a client still
# connected, and a start right after that listens again. The pad is judged from screenshots, the log
# as a user copies it (click, Ctrl+A, Ctrl+C).
set -u
PROGRAM=$1
WINDOWS_GUIDE=$2
GUIDE=$3
WINDOW_TEXT=$4
GUIDE_PORT=${WXORVALIS_GUIDE_PORT:?the guide port, set by CTest}
HERE=$(cd "$(dirname "$0")" && pwd)
ARROWS=$HERE/../e2e/arrows.py
fail() { echo "FAIL: $*" >&2; exit 1; }
. "$HERE/wine_session.sh"

SHOTS=$(mktemp -d)
PID=""
trap '[ -n "$PID" ] && kill "$PID" 2>/dev/null; rm -rf "$SHOTS"; stop_wine_session' EXIT
start_wine_session

listening() {
  awk -v p=":$(printf '%04X' "$GUIDE_PORT")" '$2 ~ p"$" && $4 == "0A" { found = 1 } END { exit !found }' /proc/net/tcp
}
wine "$PROGRAM" &
PID=$!
WINDOW=""
for _ in $(seq 200); do
  WINDOW=$(xdotool search --onlyvisible --name '^wxOrvalis$' 2>/dev/null | head -n 1)
  [ -n "$WINDOW" ] && listening && break
  kill -0 "$PID" 2>/dev/null || fail "the program exited before showing its window"
  sleep 0.1
done
[ -n "$WINDOW" ] && listening || fail "no window listening on port $GUIDE_PORT after 20 s"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$WINDOW")"

# The window, and its lower half alone (the pad and the check box, below Wine's blue
# caption and the log's scroll arrows) for finding things to click.
shot() { import -silent -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" "$SHOTS/$1.png" || fail "screenshot $1"; }
PAD_TOP=$((HEIGHT / 2))
click_on() {
  import -silent -window root -crop "${WIDTH}x$((HEIGHT - PAD_TOP))+${X}+$((Y + PAD_TOP))" "$SHOTS/pad.png"
  local at
  at=$(python3 "$ARROWS" --output --find "$1" "$SHOTS/pad.png") || fail "cannot find $1 on the pad"
  set -- $at
  xdotool mousemove $((X + $1)) $((Y + PAD_TOP + $2)) click 1
}
log_text() {
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT * 45 / 100)) click 1
  sleep 0.2
  xdotool key ctrl+a ctrl+c
  sleep 0.3
  xclip -o -selection clipboard -t UTF8_STRING
}
# The commands sit in a column at the top right; their places follow the layout.
click_command() {
  xdotool mousemove $((X + WIDTH * 81 / 100)) $((Y + $1)) click 1
}
expect_log() {
  local want=$1 what=$2 log
  for _ in $(seq 30); do
    log=$(log_text; echo .)
    [ "${log%.}" = "$want" ] && return 0
    sleep 0.2
  done
  printf 'log:\n%s\nexpected:\n%s\n' "${log%.}" "$want" >&2
  fail "$what"
}

LOG=$'wxOrvalis Demo:\nServer listening: port '$GUIDE_PORT$'.\n\n'
expect_log "$LOG" "the start-up lines"

# A second copy finds the port owned by the first and says so in its own window.
wine "$PROGRAM" &
SECOND=$!
second=""
for _ in $(seq 100); do
  second=$(wine "$WINDOW_TEXT" wxOrvalis 2>/dev/null | tr -d '\r')
  grep -qx 'Could not listen at the specified port !' <<<"$second" && break
  sleep 0.2
done
grep -qx 'Could not listen at the specified port !' <<<"$second" || { echo "$second" >&2; fail "a second copy did not log the listen failure"; }
kill "$SECOND" 2>/dev/null
wait "$SECOND" 2>/dev/null
shot before
python3 "$ARROWS" "$SHOTS/before.png" none || fail "an arrow lit before any pulse"

# Serial, from Linux.
"$GUIDE" --port "$GUIDE_PORT" 1500 0 || fail "the Linux client cannot send"
sleep 0.7
shot serial_during
sleep 1.5
shot serial_after
python3 "$ARROWS" "$SHOTS/serial_during.png" right || fail "RA+ not lit 700 ms into a 1500 ms serial pulse"
python3 "$ARROWS" "$SHOTS/serial_after.png" none || fail "an arrow still lit after the serial pulse"
CONNECTED=$'OnServerEvent: wxSOCKET_CONNECTION\nNew client connection accepted\n\n'
CLOSED=$'Closing socket.\n\n'
LOG+=$CONNECTED$'Ser [ms]:  RA 01500   DE 00000\n'$CLOSED
expect_log "$LOG" "the serial pulse's lines"

# Parallel, from the Windows client under Wine, whose start takes a moment: the pad is
# watched until both arrows light, and must be dark once the pulse is over.
click_on check
sleep 0.3
wine "$WINDOWS_GUIDE" --port "$GUIDE_PORT" 3000 -3000 &
GUIDE_PID=$!
lit=""
for i in $(seq 40); do
  shot parallel_during
  if python3 "$ARROWS" "$SHOTS/parallel_during.png" right,down >/dev/null; then lit=$i; break; fi
  sleep 0.1
done
wait "$GUIDE_PID" || fail "wxorvalis-guide.exe could not send"
[ -n "$lit" ] || fail "RA+ and DE- never lit together during a 3000 ms parallel pulse"
sleep 3.5
shot parallel_after
python3 "$ARROWS" "$SHOTS/parallel_after.png" none || fail "an arrow still lit after the parallel pulse"
LOG+=$CONNECTED$'Par [ms]:  RA 03000  DE -3000 \n'$CLOSED
expect_log "$LOG" "the parallel pulse's lines"

# A second client while one is served is refused, left waiting, and taken when the
# first one goes (the mode is still parallel).
"$GUIDE" --port "$GUIDE_PORT" --repeat 3 --interval 700 0 0 &
FIRST=$!
sleep 0.4
"$GUIDE" --port "$GUIDE_PORT" 0 0 || fail "the second client cannot connect"
wait "$FIRST" || fail "the first client failed"
NOTHING=$'Par [ms]:  RA 00000  DE 00000 \n'
LOG+=$CONNECTED$NOTHING$'OnServerEvent: wxSOCKET_CONNECTION\nNew client connection refused, server busy\n'
LOG+=$NOTHING$NOTHING$CLOSED$'OnServerEvent: wxSOCKET_CONNECTION\nNew client connection accepted\n\n'$NOTHING$CLOSED
expect_log "$LOG" "the busy refusal and the hand-over"

# By hand, with no client: the press and the release are logged.
click_on right
LOG+=$'RA+ down\nRA+ up\n'
expect_log "$LOG" "a hand press on RA+"

click_command $((HEIGHT * 11 / 100))
for _ in $(seq 50); do xdotool search --onlyvisible --name '^Welcome to\.\.\.$' >/dev/null 2>&1 && break; sleep 0.1; done
ABOUT=$(wine "$WINDOW_TEXT" 'Welcome to...' | tr -d '\r')
grep -Eqx 'wxWidgets [0-9.]+-Windows-Unicode build' <<<"$ABOUT" || fail "About says: $ABOUT"
xdotool key Return
for _ in $(seq 50); do xdotool search --onlyvisible --name '^Welcome to\.\.\.$' >/dev/null 2>&1 || break; sleep 0.1; done

# Quit with a client still connected, whose end of the connection stays open.
exec 3<>"/dev/tcp/127.0.0.1/$GUIDE_PORT" || fail "cannot connect before Quit"
LOG+=$CONNECTED
expect_log "$LOG" "the client connected before Quit"
click_command $((HEIGHT * 22 / 100))
for _ in $(seq 100); do kill -0 "$PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$PID" 2>/dev/null && fail "Quit did not end the program"
wait "$PID"
STATUS=$?
PID=""
[ "$STATUS" -eq 255 ] || fail "Quit's exit status was $STATUS, not -1 (255)"

# Started again at once, it listens again.
wine "$PROGRAM" &
PID=$!
for _ in $(seq 200); do
  listening && wine "$WINDOW_TEXT" wxOrvalis 2>/dev/null | tr -d '\r' | grep -qx "Server listening: port $GUIDE_PORT." && break
  sleep 0.1
done
listening || fail "no listener on port $GUIDE_PORT after a restart right after Quit with a client connected"
exec 3>&-
echo "Under Wine: a second copy refused, both pulses lit while they ran, the log as on Linux, About names Windows, Quit exits with -1, a restart listens"
