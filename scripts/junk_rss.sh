#!/usr/bin/env bash
# A broken peer for a long run: starts the built program on a private Xvfb, connects one
# guide client that writes one junk byte every millisecond, and prints the program's
# resident set size, and the bytes the client has sent, once a minute.
#
#   scripts/junk_rss.sh [MINUTES]      (default 10; run it in a network namespace of its own
#                                       when something else may listen on the guide port)
. "$(dirname "$0")/common.sh"
MINUTES=${1:-10}
PROGRAM=${PROGRAM:-$BUILD/wxorvalis}
GUIDE=${GUIDE:-$BUILD/wxorvalis-guide}

inner=$(cat <<INNER
set -eu
. "$ROOT/scripts/window.sh"
"$PROGRAM" & pid=\$!
guide=""
trap 'kill \$pid \$guide 2>/dev/null' EXIT
# The dialog opens its listener before it shows itself.
await_window "\$pid"
rss() { awk '/^VmRSS:/ { printf "%.1f MB", \$2 / 1024 }' "/proc/\$pid/status"; }
# What the kernel counts as sent on the client's connection.
sent() { ss -Htnpi state established | grep -A1 "pid=\$guide," | grep -o 'bytes_sent:[0-9]*' | cut -d: -f2; }
echo "minute 0: RSS \$(rss)"
start=\$SECONDS
# A second longer than the last reading, so that it finds the connection still open.
"$GUIDE" --raw x --repeat $(((MINUTES * 60 + 1) * 1000)) --interval 1 & guide=\$!
for minute in \$(seq $MINUTES); do
  sleep \$((start + 60 * minute - SECONDS))
  echo "minute \$minute: RSS \$(rss), \$(sent) bytes sent"
done
wait \$guide
INNER
)
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "$inner"
