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
start_in_session
check_pulse_and_press
check_frame_during_pulse
check_client_leaving_during_pulse
WINDOW=$(xdotool search --onlyvisible --pid "$PID" --name '^wxOrvalis$' 2>/dev/null | head -n 1)
[ -n "$WINDOW" ] || fail "the window is not on Xwayland: the toolkit opened Wayland"
close_program
[ "$STATUS" -eq 255 ] || fail "exit status $STATUS, expected 255"
echo "on Xwayland: RA+ orange on the compositor's output during its pulse, RA- pressed by hand"
