#!/usr/bin/env bash
# Runs a command as a program of a Wayland-only desktop: weston without Xwayland on a
# private Xvfb, WAYLAND_DISPLAY set and no DISPLAY, in namespaces of its own where it can.
# The benchmarks use it for the figures of Wayland alone.
#
#   scripts/in_weston.sh build-bench/bench/pulse_bench pulse-wayland.json
set -u
fail() { echo "in_weston: $*" >&2; exit 1; }
. "$(dirname "$0")/../tests/e2e/weston_session.sh"
trap stop_session EXIT
start_session wayland-only
unset GDK_BACKEND DISPLAY
WAYLAND_DISPLAY=$WAYLAND_SOCKET_NAME "$@"
