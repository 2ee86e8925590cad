#!/usr/bin/env bash
# Installs what the programs need, builds them (no tests or benchmarks) and starts the
# window (under Xvfb when no DISPLAY is set). With --server, on a machine without a
# desktop: installs no GTK, builds only the headless server and starts it with the other
# arguments as its options.
. "$(dirname "$0")/scripts/common.sh"
if [ "${1:-}" = --server ]; then
  shift
  install_packages "${SERVER_PACKAGES[@]}"
  build_server
  exec "$SERVER" "$@"
fi
install_packages "${RUN_PACKAGES[@]}"
build_programs
on_display "$BUILD/wxorvalis"
