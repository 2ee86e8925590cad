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

python3 - "$WINDOW" "$SHOTS" <<'PY' || fail "the client could not send its frames"
import socket, subprocess, sys, time
window, shots = sys.argv[1], sys.argv[2]
s = socket.create_connection(("127.0.0.1", 5618))
time.sleep(0.5)
grabs = []
start = time.monotonic()
for k in range(1, 13):
    sent = start + 0.7 * (k - 1)
    time.sleep(max(0.0, sent - time.monotonic()))
    ra = 100 + k
    s.sendall(b"M%08dR%05dD00000" % (int((time.monotonic() - start) * 1000), ra))
    time.sleep(max(0.0, sent + ra / 1000 + 0.3 - time.monotonic()))
    grabs.append(subprocess.Popen(["import", "-silent", "-window", window, f"{shots}/shot{k:02}.png"]))
for grab in grabs:
    grab.wait()
# The settled pane, drawn anew from scratch (unmapped and mapped again), while the client
# is still connected: its leaving would add a line.
time.sleep(6)
subprocess.run(["xdotool", "windowunmap", "--sync", window, "windowmap", "--sync", window], check=True)
time.sleep(0.5)
subprocess.run(["import", "-silent", "-window", window, f"{shots}/rest.png"], check=True)
s.close()
PY
python3 "$HERE/logrows.py" "$SHOTS/rest.png" "$SHOTS"/shot*.png || fail "the pane did not follow the pulses"
close_program
echo "after each of 12 pulses the pane's last line was that pulse's, and no line was shown twice"
