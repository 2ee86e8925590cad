# Shared by the end-to-end scripts: start the built program, wait for its window and its
# listener, and close it as a user would. CTest passes the guide port, read from the frame
# header, as WXORVALIS_GUIDE_PORT.
set -u
PROGRAM=$1
CLOSE_WINDOW=$2
GUIDE=$3
GUIDE_PORT=${WXORVALIS_GUIDE_PORT:?the guide port, set by CTest}
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/window.sh"

PID=""
fail() { echo "FAIL: $*" >&2; exit 1; }
# A failing check must not leave the program running: CTest would wait for it.
trap '[ -n "$PID" ] && kill "$PID" 2>/dev/null' EXIT

# True while some socket listens on the guide port.
listening() {
  awk -v p=":$(printf '%04X' "$GUIDE_PORT")" '$2 ~ p"$" && $4 == "0A" { found = 1 } END { exit !found }' /proc/net/tcp
}

# Starts the program with the given arguments, sets PID and WINDOW.
start_program() {
  "$PROGRAM" "$@" &
  PID=$!
  await_window "$PID" listening || fail "the program did not come up"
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
