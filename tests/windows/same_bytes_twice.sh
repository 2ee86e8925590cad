#!/usr/bin/env bash
# The built programs name nothing of the machine that built them and are the same bytes
# when built again from the same sources in another folder (the toolkit is the same
# cached build). The second build is of the programs alone.
set -u
SOURCE=$1
TOOLCHAIN=$2
WX_PREFIX=$3
shift 3
fail() { echo "FAIL: $*" >&2; exit 1; }
SECOND=$(mktemp -d /tmp/wxorvalis-second.XXXXXX)
trap 'rm -rf "$SECOND"' EXIT
for program in "$@"; do
  for path in "$SOURCE" "$(dirname "$program")" "$WX_PREFIX" "$HOME"; do
    grep -qaF "$path" "$program" && fail "$(basename "$program") names $path"
  done
done
cmake -S "$SOURCE" -B "$SECOND" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
  -DWXORVALIS_WX_PREFIX="$WX_PREFIX" -DWXORVALIS_TESTS=OFF -DWXORVALIS_BENCH=OFF >"$SECOND/build.log" 2>&1 ||
  { cat "$SECOND/build.log" >&2; fail "the second configure failed"; }
targets=()
for program in "$@"; do targets+=("$(basename "$program" .exe)"); done
cmake --build "$SECOND" -j"${JOBS:-2}" --target "${targets[@]}" >"$SECOND/build.log" 2>&1 ||
  { tail -n 40 "$SECOND/build.log" >&2; fail "the second build failed"; }
for program in "$@"; do
  cmp "$program" "$SECOND/$(basename "$program")" || fail "$(basename "$program") differs between two builds"
done
echo "The same bytes from two builds, no build machine inside: $*"
