#!/usr/bin/env bash
# Both programs carry the version resource Explorer shows in their properties, with the
# project's version; read back from the built files by the resource compiler itself.
set -u
WINDRES=$1
VERSION=$2
shift 2
fail() { echo "FAIL: $*" >&2; exit 1; }
IFS=. read -r major minor patch <<<"$VERSION"
for program in "$@"; do
  name=$(basename "$program")
  rc=$("$WINDRES" -J coff -i "$program" -O rc 2>&1) || fail "cannot read the resources of $name: $rc"
  for want in "FILEVERSION $major, $minor, $patch, 0" "PRODUCTVERSION $major, $minor, $patch, 0" \
              "VALUE \"FileVersion\", \"$VERSION\"" "VALUE \"ProductVersion\", \"$VERSION\"" \
              "VALUE \"ProductName\", \"wxOrvalis\"" "VALUE \"OriginalFilename\", \"$name\"" \
              "VALUE \"CompanyName\", \"The wxOrvalis developers\""; do
    grep -qF "$want" <<<"$rc" || { echo "$rc" >&2; fail "$name: no $want"; }
  done
  grep -Eq 'VALUE "LegalCopyright", "Copyright \(c\) [0-9]{4} .+"' <<<"$rc" || fail "$name: no copyright"
  grep -Eq 'VALUE "FileDescription", "wxOrvalis.+"' <<<"$rc" || fail "$name: no description"
done
echo "Version $VERSION in the resources of: $*"
