# Sourced by run.sh: each step runs as a process group of its own, so that SIGINT, SIGTERM or
# SIGHUP to the script (Ctrl+C, a service manager, a script's kill) ends all the step started
# (the window, the Xvfb under it, the compilers of a build) before the script ends itself.
# Bash runs a trap only between commands, so the step runs in the background and the
# script waits for it.

# supervise [--program] COMMAND...: runs COMMAND and returns its status. With --program the
# command's own children end first on a signal (under xvfb-run that is the window and the
# Xvfb, after which xvfb-run removes its files itself), otherwise the whole group at once.
supervise() {
  SUPERVISED_CHILDREN_FIRST=""
  if [ "$1" = --program ]; then
    SUPERVISED_CHILDREN_FIRST=1
    shift
  fi
  SUPERVISED=""
  trap 'end_supervised INT' INT
  trap 'end_supervised TERM' TERM
  trap 'end_supervised HUP' HUP
  set -m
  "$@" &
  SUPERVISED=$!
  set +m
  local status=0
  wait "$SUPERVISED" || status=$?
  trap - INT TERM HUP
  SUPERVISED=""
  return "$status"
}

# The live processes of process group $1, zombies aside, read from /proc (procps may be
# missing on a bare system).
group_members() {
  local stat line fields
  for stat in /proc/[0-9]*/stat; do
    read -r line 2>/dev/null <"$stat" || continue
    # The name, in parentheses, may hold blanks; the fields after it do not.
    read -r -a fields <<<"${line##*) }"
    [ "${fields[2]}" = "$1" ] && [ "${fields[0]}" != Z ] && echo "${stat//[^0-9]/}"
  done
}

# Waits up to a second for group $1 to have no live process left.
group_ended() {
  for _ in $(seq 10); do
    [ -z "$(group_members "$1")" ] && return 0
    sleep 0.1
  done
  return 1
}

end_supervised() {
  local group=$SUPERVISED children
  trap '' INT TERM HUP
  # Before the step started there is nothing to end.
  [ -n "$group" ] || exit $((128 + $(kill -l "$1")))
  if [ -n "$SUPERVISED_CHILDREN_FIRST" ]; then
    children=$(group_members "$group" | grep -vx "$group" || true)
    # shellcheck disable=SC2086
    kill -TERM ${children:-$group} 2>/dev/null || true
    group_ended "$group" && exit $((128 + $(kill -l "$1")))
  fi
  kill -TERM -- -"$group" 2>/dev/null || true
  group_ended "$group" || kill -KILL -- -"$group" 2>/dev/null || true
  exit $((128 + $(kill -l "$1")))
}
