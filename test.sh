#!/usr/bin/env bash
# Installs what the build and the tests need, builds, and runs every test on a private
# Xvfb display (the tests move the pointer, so they never use the user's own).
. "$(dirname "$0")/scripts/common.sh"
install_packages
build
cd "$BUILD"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j"$(nproc)" --timeout 300
