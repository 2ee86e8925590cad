#!/usr/bin/env bash
# Quitting with a client still connected must not keep a new start from listening.
. "$(dirname "$0")/lib.sh"
start_program
exec 3<>"/dev/tcp/127.0.0.1/$GUIDE_PORT" || fail "cannot connect"
sleep 0.3
close_program
[ "$STATUS" -eq 255 ] || fail "exit status $STATUS"
listening && fail "the old listener is still there"
# The old connection lingers on the program's side while the client keeps it open.
start_program
close_program
exec 3>&-
echo "listening again at once after a quit with a client connected"
