#!/usr/bin/env bash
# Installs what the build and the tests need, builds, and runs every test on a private
# Xvfb display (the tests move the pointer, so they never use the user's own).
. "$(dirname "$0")/scripts/common.sh"
install_packages
build
cd "$BUILD"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j"$JOBS" --timeout 300

# The Windows build, cross-built here (the toolkit once, into a cache outside the clone),
# and its tests under Wine, each in a network namespace and on an Xvfb of its own.
"$ROOT/scripts/build-windows.sh" -DWXORVALIS_HOST_GUIDE="$BUILD/wxorvalis-guide"
(cd "$ROOT/build-windows" && ctest --output-on-failure -j2 --timeout 300)

# The headless server, the INDI driver and the guide client cross-built for arm64 against
# a sysroot of Debian's arm64 packages (unpacked once into a cache outside the clone),
# packaged, and the tests of the server and the client run under qemu-user: the frame tests, the core's frame cases, the server's
# record, stop, folding and readiness, the report's reader on simdjson's arm64 kernel, the INDI bridge against this machine's indiserver,
# and the arm64 server recording a frame of this machine's guide client. One INDI case stays
# native: its verbose half needs the simulator's stray message to reach the bridge after the
# bridge's library has dropped the property, and under the emulator the message now and
# then arrives first (seen once on two cores), which proves nothing about the bridge.
ARM64_TARGETS="frame_tests kestrin_tests daemon_tests report_tests indi_tests daemon_indi_tests" \
  "$ROOT/scripts/build-arm64.sh" -DWXORVALIS_HOST_GUIDE="$BUILD/wxorvalis-guide"
(cd "$ROOT/build-arm64" && ctest --output-on-failure -j"$JOBS" --timeout 300 \
  -R '^(GuideFrameParse|FrameField|FrameReader|TimeBase|AddMilliseconds|ListenerFrames|PulseCalls|DaemonRecord|DaemonStop|DaemonReady|RepeatFolder|DaemonOutputsLog|RecordReader|ExactTally|TimeColumns|ReportCommandLine|IndiBridgeTest|DaemonIndiTest|cross)\.' \
  -E '^DaemonIndiTest\.AMountDisconnectedInIndiIsSaidRefusedAtOnce')

# The frame tests under valgrind memcheck: no toolkit there, so any leak or bad access is ours.
valgrind -q --leak-check=full --errors-for-leak-kinds=definite --error-exitcode=1 "$BUILD/tests/frame_tests" >/dev/null

# The same suite built with AddressSanitizer and UndefinedBehaviorSanitizer, in a build dir
# of its own. Only the toolkit libraries' own leaks are suppressed (tests/sanitizer.supp);
# GTK's accessibility bridge is not started, as its leak is allocated where the fast
# unwinder cannot tell whose it is.
SANITIZE_BUILD=$ROOT/build-sanitize
cmake -S "$ROOT" -B "$SANITIZE_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWXORVALIS_SANITIZE=ON -DWXORVALIS_BENCH=OFF >/dev/null
cmake --build "$SANITIZE_BUILD" -j"$JOBS"
cd "$SANITIZE_BUILD"
NO_AT_BRIDGE=1 LSAN_OPTIONS="suppressions=$ROOT/tests/sanitizer.supp:print_suppressions=0" UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j"$JOBS" --timeout 300

# The frame reader's fuzzer, built by clang in a third build dir, for a minute from the
# committed seeds (what it finds on the way goes to a scratch corpus).
FUZZ_BUILD=$ROOT/build-fuzz
CXX=clang++ cmake -S "$ROOT" -B "$FUZZ_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWXORVALIS_FUZZ=ON >/dev/null
cmake --build "$FUZZ_BUILD" -j"$JOBS" --target framereader_fuzz
corpus=$(mktemp -d)
if ! "$FUZZ_BUILD/tests/fuzz/framereader_fuzz" -max_total_time=60 -print_final_stats=1 \
     -artifact_prefix="$FUZZ_BUILD/" "$corpus" "$ROOT/tests/fuzz/corpus" >"$FUZZ_BUILD/fuzz.log" 2>&1; then
  tail -n 60 "$FUZZ_BUILD/fuzz.log"
  exit 1
fi
grep -E 'DONE|stat::number_of_executed_units' "$FUZZ_BUILD/fuzz.log"
rm -rf "$corpus"
