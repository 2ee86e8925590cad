#!/usr/bin/env bash
# Runs a Windows test program under Wine in a session of its own; its status is the test's.
set -u
fail() { echo "FAIL: $*" >&2; exit 1; }
. "$(dirname "$0")/wine_session.sh"
trap stop_wine_session EXIT
start_wine_session
wine "$@"
