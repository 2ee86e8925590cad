#!/usr/bin/env bash
# A Wayland desktop as GNOME and most others start a program: WAYLAND_DISPLAY and DISPLAY
# (Xwayland) both set, GDK_BACKEND unset. The program must take Xwayland, and what the
# compositor shows must carry the pulse and the hand press.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/weston_session.sh"
trap '[ -n "$PID" ] && kill "$PID" 2>/dev/null; stop_session' EXIT
start_session xwayland
unset GDK_BACKEND
export WAYLAND_DISPLAY=$WAYLAND_SOCKET_NAME DISPLAY=$XWAYLAND_DISPLAY
# start_program finds the window on DISPLAY: seen there, it is on Xwayland, not on Wayland.
start_program
wait_for_pad
check_pulse_and_press
close_program
[ "$STATUS" -eq 255 ] || fail "exit status $STATUS, expected 255"
echo "on Xwayland: RA+ orange on the compositor's output during its pulse, RA- pressed by hand"
