#!/usr/bin/env bash
# A broken peer for a long run: starts the built program on a private Xvfb, connects one
# client that writes one junk byte every millisecond, and prints the program's resident
# set size once a minute.
#
#   scripts/junk_rss.sh [MINUTES]      (default 10; run it in a network namespace of its own
#                                       when something else may listen on the guide port)
. "$(dirname "$0")/common.sh"
MINUTES=${1:-10}
PROGRAM=${PROGRAM:-$BUILD/wxorvalis}

inner=$(cat <<INNER
set -eu
"$PROGRAM" & pid=\$!
trap 'kill \$pid 2>/dev/null' EXIT
python3 - "\$pid" "$MINUTES" <<'PY'
import socket, sys, time
pid, minutes = int(sys.argv[1]), int(sys.argv[2])
def rss_kb():
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
for _ in range(200):
    try:
        s = socket.create_connection(("127.0.0.1", 5618)); break
    except OSError:
        time.sleep(0.05)
else:
    sys.exit("no listener")
s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
start = time.monotonic()
print(f"minute 0: RSS {rss_kb() / 1024:.1f} MB", flush=True)
sent, minute = 0, 1
while minute <= minutes:
    s.send(b"x")
    sent += 1
    due = start + sent / 1000.0
    pause = due - time.monotonic()
    if pause > 0:
        time.sleep(pause)
    if time.monotonic() - start >= 60 * minute:
        print(f"minute {minute}: RSS {rss_kb() / 1024:.1f} MB, {sent} bytes sent", flush=True)
        minute += 1
PY
INNER
)
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "$inner"
