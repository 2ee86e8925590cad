# Shared by the Windows tests: Wine with a prefix of the run's own on a private Xvfb,
# in a network namespace of its own (own loopback, so the guide port meets no other
# test). Sockets live where the prefix's wineserver was started, so the wineserver is
# started here, inside. Source it after defining fail.
. "$(dirname "${BASH_SOURCE[0]}")/../kit/private_network.sh"

WINE_SESSION=$(mktemp -d)
export WINEPREFIX=$WINE_SESSION/prefix WINEARCH=win64 WINEDEBUG=-all
# No prompts to install Mono or Gecko, which nothing here uses; no menu entries made on
# the host for the shortcuts an installer creates.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
XVFB_PID=""
stop_wine_session() {
  wineserver -k 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  rm -rf "$WINE_SESSION"
}

# Xvfb names its display before it has set up its keyboard, and on a loaded machine that
# set-up now and then fails ("Failed to compile keymap") and the server ends. Wine's
# desktop then has no display, no window can be made and the program under test ends at
# start-up: so the display is asked for its size (which waits for the server to serve)
# before it is used, and a server that ended gets two more tries, with its log shown.
start_xvfb() {
  : >"$WINE_SESSION/xvfb.display"
  Xvfb -displayfd 8 -screen 0 1280x1024x24 -nolisten tcp 8>"$WINE_SESSION/xvfb.display" 2>"$WINE_SESSION/xvfb.log" &
  XVFB_PID=$!
  for _ in $(seq 100); do [ -s "$WINE_SESSION/xvfb.display" ] && break; sleep 0.05; done
  export DISPLAY=:$(head -n 1 "$WINE_SESSION/xvfb.display")
  [ "$DISPLAY" != ":" ] && xdotool getdisplaygeometry >/dev/null 2>&1
}

start_wine_session() {
  local try
  for try in 1 2 3; do
    start_xvfb && break
    {
      echo "Xvfb did not serve (try $try of 3):"
      tail -n 20 "$WINE_SESSION/xvfb.log"
    } >&2
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
    [ "$try" -lt 3 ] || fail "Xvfb did not start"
  done
  # A new prefix now and then comes up without its system DLLs ("could not load
  # kernel32.dll", once in CI with two prefixes made at the same moment); that is Wine's
  # set-up, not the program under test, so a prefix made again from nothing gets two
  # more tries. Wine's own errors go to the log, shown whenever a try fails.
  for try in 1 2 3; do
    WINEDEBUG=err+all wineboot -i >"$WINE_SESSION/wineboot.log" 2>&1 && break
    {
      echo "wineboot failed (try $try of 3):"
      tail -n 40 "$WINE_SESSION/wineboot.log"
      df -h "$WINE_SESSION" | tail -n 1
    } >&2
    [ "$try" -lt 3 ] || fail "wineboot failed"
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    rm -rf "$WINEPREFIX"
  done
  # With no window manager Wine's managed windows take 2 s to go away; unmanaged ones
  # draw Wine's own caption and go at once.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || fail "cannot set Managed=N"
}
