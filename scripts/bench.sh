#!/usr/bin/env bash
# Builds the benchmarks (bench/) and runs them all on a private Xvfb, each figure beside its
# floor; prints a table, writes the figures as one JSON object and plots the pulse errors.
# When it can, it runs in a network namespace of its own: the guide port is fixed, and
# there the benchmarks neither meet nor disturb anything else listening on it.
#
#   scripts/bench.sh            (after ./test.sh or ./run.sh has installed the packages)
#   BENCH_DOCS=1 scripts/bench.sh   also copies the plot to docs/pulse-errors.png
. "$(dirname "$0")/common.sh"
install_packages "${PACKAGES[@]}" gnuplot-nox

BENCH_BUILD=${BENCH_BUILD:-$ROOT/build-bench}
PROGRAMS=(wxorvalis pulse_bench latency_bench outside_bench intake_bench loggrowth_bench daemon_bench webpeers_bench wxorvalisd
          wxorvalis-guide indi_wxorvalis wxorvalis-report report_floor)
cmake -S "$ROOT" -B "$BENCH_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BENCH_BUILD" -j"$(nproc)" --target "${PROGRAMS[@]}" >/dev/null

# The web page's benchmark drives Debian's chromium through puppeteer-core from npm.
bash "$ROOT/tests/web/install_modules.sh" "$BENCH_BUILD/web-node" >/dev/null

RUN="$BENCH_BUILD/bench-results/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$RUN"
B="$BENCH_BUILD/bench"

# One X server for the whole run, the programs one after the other; the headless
# server's benchmark needs no display but runs in the same run, beside the same floor.
inner="set -e
$B/pulse_bench '$RUN/pulse.json' '$RUN/pulse.tsv'
$B/latency_bench '$RUN/latency.json'
$B/outside_bench '$BENCH_BUILD/wxorvalis' '$RUN/outside.json'
$B/intake_bench '$RUN/intake.json'
$B/loggrowth_bench '$RUN/loggrowth.json'
$B/daemon_bench '$BENCH_BUILD/wxorvalisd' '$RUN/daemon.json'
$B/webpeers_bench '$BENCH_BUILD/wxorvalisd' '$RUN/webpeers.json'
python3 '$ROOT/bench/bridge_bench.py' '$BENCH_BUILD/wxorvalisd' '$RUN/bridge.json'
python3 '$ROOT/bench/report_bench.py' '$BENCH_BUILD' '$RUN/report.json'
python3 '$ROOT/bench/guider_bench.py' '$BENCH_BUILD/wxorvalisd' '$BENCH_BUILD/indi_wxorvalis' '$RUN/guider.json'
NODE_PATH='$BENCH_BUILD/web-node/node_modules' WXORVALIS_DAEMON='$BENCH_BUILD/wxorvalisd' \
  WXORVALIS_GUIDE='$BENCH_BUILD/wxorvalis-guide' node '$ROOT/bench/web_bench.js' '$RUN/web.json' >/dev/null"
xvfb=(xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "$inner")

if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
  isolate=(unshare -n)
elif unshare -rn true 2>/dev/null; then
  isolate=(unshare -rn)
else
  isolate=()
  echo "No private network namespace: the benchmarks use the shared guide port." >&2
fi
echo "Running the benchmarks (a few minutes); progress on stderr, results in $RUN" >&2
if [ ${#isolate[@]} -gt 0 ]; then
  "${isolate[@]}" bash -c 'ip link set lo up && exec "$@"' bench "${xvfb[@]}"
else
  "${xvfb[@]}"
fi

# The window's pulses once more in a Wayland-only session, where each moment of a pulse
# waits for a compositor frame: the figures of Wayland alone, beside the X11 ones.
echo "pulse: in weston, Wayland alone" >&2
"$ROOT/scripts/in_weston.sh" "$B/pulse_bench" "$RUN/pulse-wayland.json"

python3 "$ROOT/bench/report.py" "$RUN" "$RUN/bench.json"
gnuplot -e "data='$RUN/pulse.tsv'; out='$RUN/pulse-errors.png'" "$ROOT/bench/pulse_errors.gp"
echo "Pulse error plot: $RUN/pulse-errors.png"
if [ -n "${BENCH_DOCS:-}" ]; then
  cp "$RUN/pulse-errors.png" "$ROOT/docs/pulse-errors.png"
  echo "Copied to docs/pulse-errors.png"
fi
