#!/usr/bin/env bash
# Installs what the programs need, builds them (no tests or benchmarks) and starts the
# window (under Xvfb when no DISPLAY is set).
. "$(dirname "$0")/scripts/common.sh"
install_packages "${RUN_PACKAGES[@]}"
build_programs
on_display "$BUILD/wxorvalis"
