# Sourced first by a test script that needs a loopback of its own, where the guide port
# meets no other test's: runs the script again in a network namespace of its own, as root
# or, where user namespaces allow it, as anyone. Where neither can be had it runs on, and
# says so.
if [ -z "${PRIVATE_NETWORK:-}" ]; then
  for ns in "unshare -n" "unshare -rn"; do
    if $ns true 2>/dev/null; then
      PRIVATE_NETWORK=1 exec $ns bash -c 'ip link set lo up && exec bash "$@"' private "$0" "$@"
    fi
  done
  echo "No private network namespace: $(basename "$0") shares the machine's loopback and the guide port." >&2
fi
