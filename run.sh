#!/usr/bin/env bash
# Installs what the programs need, builds them (no tests or benchmarks) and starts the
# window (under Xvfb when no DISPLAY is set). A signal to this script ends all it started.
# With --server, on a machine without a desktop: installs no GTK, builds only the headless
# server and becomes it, with the other arguments as its options.
. "$(dirname "$0")/scripts/common.sh"
. "$ROOT/scripts/supervise.sh"
if [ "${1:-}" = --server ]; then
  shift
  install_packages "${SERVER_PACKAGES[@]}"
  supervise build_server
  exec "$SERVER_BUILD/wxorvalisd" "$@"
fi
install_packages "${RUN_PACKAGES[@]}"
supervise build_programs
warn_if_guide_port_taken
supervise --program on_display "$BUILD/wxorvalis"
