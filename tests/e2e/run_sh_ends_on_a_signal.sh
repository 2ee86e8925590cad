#!/usr/bin/env bash
# run.sh ended as a service manager, a script or Ctrl+C ends it: the window, the Xvfb under
# it and everything else run.sh started are gone within two seconds, the guide port is
# free and xvfb-run's files are removed. The real run.sh, on the built tree, with no
# DISPLAY, in a network namespace of its own so that its port meets no other test's.
. "$(dirname "$0")/../kit/private_network.sh"
. "$(dirname "$0")/lib.sh"
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD_DIR=$(dirname "$PROGRAM")
SCRATCH=$(mktemp -d)
RUN=""
trap '[ -n "$RUN" ] && kill -KILL -- -"$RUN" 2>/dev/null; rm -rf "$SCRATCH"' EXIT

# The processes descended from $1, read from /proc.
descendants() {
  local parents=" $1 " found=1 stat line fields pid
  while [ -n "$found" ]; do
    found=""
    for stat in /proc/[0-9]*/stat; do
      read -r line 2>/dev/null <"$stat" || continue
      read -r -a fields <<<"${line##*) }"
      pid=${stat//[^0-9]/}
      if [[ "$parents" == *" ${fields[1]} "* && "$parents" != *" $pid "* ]]; then
        parents+="$pid "
        found=1
      fi
    done
  done
  echo "${parents# $1 }"
}

alive() {
  local pid state
  for pid in "$@"; do
    state=$(awk '{ sub(/.*\) /, ""); print $1 }' "/proc/$pid/stat" 2>/dev/null) || continue
    [ -n "$state" ] && [ "$state" != Z ] && echo "$pid"
  done
}

# How each is sent: to run.sh's PID alone, or to its process group as a terminal's Ctrl+C.
CASES=("TERM pid" "HUP pid" "INT group")
for case in "${CASES[@]}"; do
  read -r signal target <<<"$case"
  said=$SCRATCH/$signal.said
  # Job control gives run.sh a process group of its own and SIGINT as a terminal leaves it
  # (a background job of a script would start with SIGINT ignored).
  set -m
  (unset DISPLAY WAYLAND_DISPLAY; BUILD=$BUILD_DIR exec "$ROOT/run.sh") >"$said" 2>&1 &
  RUN=$!
  set +m
  for _ in $(seq 300); do
    grep -q "To see it" "$said" && listening && break
    kill -0 "$RUN" 2>/dev/null || fail "run.sh ended before the window listened: $(cat "$said")"
    sleep 0.1
  done
  listening || fail "no window listening 30 s after run.sh started: $(cat "$said")"
  files=$(sed -n 's/.*XAUTHORITY=\([^ ]*\)\/Xauthority .*/\1/p' "$said")
  [ -d "$files" ] || fail "no xvfb-run folder in what run.sh said: $(cat "$said")"
  started=$(descendants "$RUN")
  for program in Xvfb wxorvalis; do
    for pid in $started; do grep -qx "$program" "/proc/$pid/comm" 2>/dev/null && continue 2; done
    fail "no $program among what run.sh started ($started)"
  done

  if [ "$target" = group ]; then kill -"$signal" -- -"$RUN"; else kill -"$signal" "$RUN"; fi
  for _ in $(seq 20); do
    [ -z "$(alive $started)" ] && ! listening && ! kill -0 "$RUN" 2>/dev/null && break
    sleep 0.1
  done
  left=$(alive $started)
  [ -z "$left" ] || fail "SIG$signal to $target: 2 s later still running: $(for p in $left; do cat "/proc/$p/comm"; done | tr '\n' ' ')"
  listening && fail "SIG$signal to $target: the guide port is still taken 2 s later"
  kill -0 "$RUN" 2>/dev/null && fail "SIG$signal to $target: run.sh still runs 2 s later"
  wait "$RUN"
  status=$?
  RUN=""
  [ "$status" -eq $((128 + $(kill -l "$signal"))) ] || fail "SIG$signal to $target: run.sh's status $status"
  [ -e "$files" ] && fail "SIG$signal to $target: xvfb-run's $files is left behind"
  echo "SIG$signal to run.sh's $target: the window, its Xvfb and the port gone, status $status"
done
