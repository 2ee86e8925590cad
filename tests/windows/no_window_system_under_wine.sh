#!/usr/bin/env bash
# wxorvalis.exe where no window can be made: Wine's desktop process cannot reach a display,
# as when it does not come up in time on a loaded machine. The toolkit's checks fail one
# after another then (its dialog, its hidden windows, its own box for the first failure);
# the program records them in the debugger's output, ends by itself with the status of a
# start that failed, and neither traps nor crashes.
set -u
PROGRAM=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
. "$(dirname "$0")/wine_session.sh"
trap stop_wine_session EXIT
start_wine_session
# The desktop process starts with the wineserver, so both start afresh with no display.
wineserver -k
# OutputDebugString's text is Wine's seh warning; a bound to catch a modal loop that
# would wait for a window that does not exist.
env -u DISPLAY WINEDEBUG=warn+seh timeout 120 wine "$PROGRAM" >"$WINE_SESSION/program.log" 2>&1
status=$?
grep -E '^wine: Unhandled|starting debugger' "$WINE_SESSION/program.log" >&2 &&
  fail "the program trapped or crashed"
[ "$status" -eq 124 ] && fail "the program did not end"
[ "$status" -eq 255 ] || fail "exit status $status, not 255 (a start that failed)"
grep -q 'OutputDebugStringA ".*assert .* failed in CreateDialog()' "$WINE_SESSION/program.log" ||
  fail "the dialog's failed check is not in the debugger's output"
