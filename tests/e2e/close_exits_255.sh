#!/usr/bin/env bash
# A close request ends the program with exit status 255; arguments are ignored.
. "$(dirname "$0")/lib.sh"
start_program --no-such-option extra words
close_program
[ "$STATUS" -eq 255 ] || fail "exit status $STATUS, expected 255"
echo "closed with status 255"
