#!/usr/bin/env bash
# Installs what the program needs, builds it and starts it (under Xvfb when no DISPLAY is set).
. "$(dirname "$0")/scripts/common.sh"
install_packages
build
on_display "$BUILD/wxorvalis"
