#!/usr/bin/env bash
# Installs what the programs need, builds them (no tests or benchmarks) and starts the
# window (under Xvfb when no DISPLAY is set). A signal to this script ends all it started.
. "$(dirname "$0")/scripts/common.sh"
. "$ROOT/scripts/supervise.sh"
install_packages "${RUN_PACKAGES[@]}"
supervise build_programs
supervise --program on_display "$BUILD/wxorvalis"
