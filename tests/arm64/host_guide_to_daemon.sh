#!/usr/bin/env bash
# The cross-built server under the emulator, as it would run on the box at the mount, and
# this machine's own guide client as the guiding program: its frame is recorded with the
# lengths asked for, each output on for at least its length, one after the other.
#   host_guide_to_daemon.sh HOST_GUIDE EMULATOR... DAEMON
set -euo pipefail
guide=$1
shift
work=$(mktemp -d)
pid=""
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$@" --port 0 --record "$work/run.jsonl" >"$work/run.log" 2>&1 &
pid=$!
port=""
for _ in $(seq 200); do
  port=$(sed -n 's/.*Server listening: port \([0-9]*\)\..*/\1/p' "$work/run.log")
  [ -z "$port" ] || break
  kill -0 "$pid" 2>/dev/null || fail "the server ended: $(cat "$work/run.log")"
  sleep 0.05
done
[ -n "$port" ] || fail "the server did not listen: $(cat "$work/run.log")"

"$guide" --port "$port" 150 -40
for _ in $(seq 200); do
  [ ! -s "$work/run.jsonl" ] || break
  sleep 0.05
done
kill -TERM "$pid"
wait "$pid" || fail "the server's exit status was $? after SIGTERM"
pid=""

/usr/bin/python3 - "$work/run.jsonl" <<'PY'
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1])]
problems = []
if len(lines) != 1:
    problems.append("%d record lines, expected 1: %s" % (len(lines), lines))
for line in lines[:1]:
    got = (line.get("verdict"), line.get("mode"), line.get("ra"), line.get("de"), line.get("carried_out"))
    if got != ("ran", "serial", 150, -40, True):
        problems.append("recorded %s" % (got,))
    outputs = line.get("outputs", [])
    if [o["output"] for o in outputs] != ["RA+", "DE-"]:
        problems.append("outputs %s" % outputs)
    elif not (outputs[0]["off_mono_us"] - outputs[0]["on_mono_us"] >= 150000 <= outputs[1]["on_mono_us"] - outputs[0]["on_mono_us"]
              and outputs[1]["off_mono_us"] - outputs[1]["on_mono_us"] >= 40000):
        problems.append("outputs not on for their lengths in series: %s" % outputs)
for p in problems:
    print("FAIL:", p, file=sys.stderr)
sys.exit(1 if problems else 0)
PY
echo "the cross-built server recorded the host guide client's frame"
