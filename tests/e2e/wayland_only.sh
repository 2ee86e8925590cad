#!/usr/bin/env bash
# A Wayland session without Xwayland: the toolkit opens Wayland, and each new look must
# still be committed to the compositor before the thread sleeps.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/weston_session.sh"
trap '[ -n "$PID" ] && kill "$PID" 2>/dev/null; stop_session' EXIT
start_session wayland-only
unset GDK_BACKEND DISPLAY
export WAYLAND_DISPLAY=$WAYLAND_SOCKET_NAME
start_in_session
check_pulse_and_press
check_frame_during_pulse
check_client_leaving_during_pulse
check_pulse_through_a_stalled_compositor
check_parallel_together
echo "on Wayland alone: RA+ orange on the compositor's output during its pulse, RA- pressed by hand, frames and leavings during a pulse served after it, a pulse begun in a stall of the compositor shown once it drew again, a parallel pulse in one frame"
