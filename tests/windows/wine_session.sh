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

start_wine_session() {
  # No reset when the last client goes: the tests end every Wine process at once
  # (wineserver -k) and start the next one straight after, and on busy cores a client
  # that came while the server reset was refused ("no driver could be loaded") or was
  # accepted and never answered.
  Xvfb -displayfd 8 -screen 0 1280x1024x24 -nolisten tcp -noreset 8>"$WINE_SESSION/xvfb.display" 2>"$WINE_SESSION/xvfb.log" &
  XVFB_PID=$!
  for _ in $(seq 100); do [ -s "$WINE_SESSION/xvfb.display" ] && break; sleep 0.05; done
  export DISPLAY=:$(head -n 1 "$WINE_SESSION/xvfb.display")
  [ "$DISPLAY" != ":" ] || fail "Xvfb did not start"
  # A new prefix now and then comes up without its system DLLs ("could not load
  # kernel32.dll", once in CI with two prefixes made at the same moment); that is Wine's
  # set-up, not the program under test, so a prefix made again from nothing gets two
  # more tries. Wine's own errors go to the log, shown whenever a try fails with the
  # prefix's drives and the room left on the disk and in memory, for finding its cause.
  local try
  for try in 1 2 3; do
    WINEDEBUG=-all,err+all wineboot -i >"$WINE_SESSION/wineboot.log" 2>&1 && break
    {
      echo "wineboot failed (try $try of 3):"
      tail -n 40 "$WINE_SESSION/wineboot.log"
      ls -ld "$WINEPREFIX"/dosdevices/?: 2>&1
      df -h "$WINE_SESSION" | tail -n 1
      free -m | sed -n 2p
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
