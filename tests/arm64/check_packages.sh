#!/usr/bin/env bash
# The arm64 packages that scripts/build-arm64.sh left: for arm64, lintian-clean, and
# depending on the libraries their programs link by the arm64 libraries' own symbols,
# none of a desktop's, and for the guide client not even the toolkit.
#   check_packages.sh BUILD_DIR
set -euo pipefail
build=$1
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
desktop=$(dirname "$0")/../../packaging/desktop-libraries.txt

shopt -s nullglob
declare -A deb
for package in wxorvalisd wxorvalis-guide; do
  found=("$build"/"$package"_*_arm64.deb)
  [ ${#found[@]} -eq 1 ] || { echo "FAIL: expected one ${package}_*_arm64.deb in $build (scripts/build-arm64.sh makes it)" >&2; exit 1; }
  deb[$package]=${found[0]}
  depends=$(dpkg-deb -f "${found[0]}" Depends)
  echo "$package: $depends"
  [ "$(dpkg-deb -f "${found[0]}" Architecture)" = arm64 ] || fail "$package is not for arm64"
  names=$(sed 's/ ([^)]*)//g; s/, */\n/g' <<<"$depends")
  bad=$(grep -Ef "$desktop" <<<"$names" | tr '\n' ' ' || true)
  [ -z "$bad" ] || fail "$package depends on desktop libraries: $bad"
done
for lib in libc6 'libstdc\+\+6' 'libwxbase3\.2-1' libindiclient1 libmicrohttpd12 libsystemd0 libsimdjson14; do
  grep -Eq "(^|, )$lib( |,|$)" <<<"$(dpkg-deb -f "${deb[wxorvalisd]}" Depends)" || fail "wxorvalisd does not depend on $lib"
done
! grep -q libwx <<<"$(dpkg-deb -f "${deb[wxorvalis-guide]}" Depends)" || fail "wxorvalis-guide depends on the toolkit"
lintian --fail-on error,warning --tag-display-limit 0 "${deb[@]}" || fail "lintian reports errors or warnings"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "arm64 package checks passed"
