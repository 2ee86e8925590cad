# Shared by the end-to-end scripts: start the built program, wait for its window and its
# listener, and close it as a user would.
set -u
PROGRAM=$1
CLOSE_WINDOW=$2
PORT_HEX=15F2 # 5618

PID=""
fail() { echo "FAIL: $*" >&2; exit 1; }
# A failing check must not leave the program running: CTest would wait for it.
trap '[ -n "$PID" ] && kill "$PID" 2>/dev/null' EXIT

# True while some socket listens on the guide port.
listening() { awk -v p=":$PORT_HEX" '$2 ~ p"$" && $4 == "0A" { found = 1 } END { exit !found }' /proc/net/tcp; }

# Starts the program with the given arguments, sets PID and WINDOW.
start_program() {
  "$PROGRAM" "$@" &
  PID=$!
  WINDOW=""
  for _ in $(seq 100); do
    WINDOW=$(xdotool search --onlyvisible --pid "$PID" --name '^wxOrvalis$' 2>/dev/null | head -n 1)
    [ -n "$WINDOW" ] && listening && return 0
    kill -0 "$PID" 2>/dev/null || fail "the program exited before showing its window"
    sleep 0.1
  done
  fail "no window or no listener after 10 s"
}

# Closes the window as the close box does and sets STATUS to the exit status.
close_program() {
  for w in $(xdotool search --pid "$PID" 2>/dev/null); do "$CLOSE_WINDOW" "$w"; done
  for _ in $(seq 100); do
    kill -0 "$PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$PID" 2>/dev/null && { kill "$PID"; fail "the program did not end on a close request"; }
  wait "$PID"
  STATUS=$?
  PID=""
}
