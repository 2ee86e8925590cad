# Sourced by the scripts that drive the built program: waits for its window.

# await_window PID [COMMAND...]: waits until the program running as PID shows its window
# and, when a COMMAND is given, until it succeeds too; sets WINDOW. Fails, saying why on
# stderr, when the program exits first or after 10 s.
await_window() {
  local pid=$1
  shift
  WINDOW=""
  for _ in $(seq 100); do
    WINDOW=$(xdotool search --onlyvisible --pid "$pid" --name '^wxOrvalis$' 2>/dev/null | head -n 1) || true
    if [ -n "$WINDOW" ] && { [ $# -eq 0 ] || "$@"; }; then
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "the program exited before showing its window" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "no window${1:+ with $*} after 10 s" >&2
  return 1
}
