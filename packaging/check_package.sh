#!/usr/bin/env bash
# Builds the Debian package from a built tree, unpacks it into a scratch root, and checks
# it the way a desktop, man and Debian's own tools will see it.
#   check_package.sh CPACK BUILD_DIR SCRATCH_DIR
set -euo pipefail
cpack=$1 build=$2 scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch"
export TMPDIR=$scratch

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  echo "FAIL: cpack could not build the package" >&2
  exit 1
fi
shopt -s nullglob
debs=("$scratch"/out/wxorvalis_*.deb)
if [ ${#debs[@]} -ne 1 ]; then
  ls -l "$scratch/out" >&2
  echo "FAIL: expected exactly one wxorvalis_*.deb" >&2
  exit 1
fi
deb=${debs[0]}
root=$scratch/root
dpkg-deb -x "$deb" "$root"
echo "== $(basename "$deb")"
dpkg-deb -f "$deb" Package Version Section Depends

# Without the shared-library scan the package installs but the program cannot start.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 'libstdc\+\+6' 'libwxgtk3\.2'; do
  grep -Eq "(^|, )$lib" <<<"$depends" || fail "Depends has no $lib: '$depends'"
done

entries=("$root"/usr/share/applications/*.desktop)
if [ ${#entries[@]} -ne 1 ]; then
  fail "expected one desktop entry, found ${#entries[@]}"
else
  entry=${entries[0]}
  desktop-file-validate "$entry" || fail "desktop-file-validate rejects $(basename "$entry")"
  value() { sed -n "s/^$1=//p" "$entry" | head -n1; }

  # The menu starts the first word of Exec; a bare name is looked up on PATH, /usr/bin.
  exec_cmd=$(value Exec | awk '{print $1}')
  case $exec_cmd in
    /*) exec_path=$root$exec_cmd ;;
    *) exec_path=$root/usr/bin/$exec_cmd ;;
  esac
  [ -f "$exec_path" ] && [ -x "$exec_path" ] || fail "Exec '$exec_cmd' is not an executable in usr/bin"
  [ "$(value Terminal)" = false ] || fail "Terminal is not false"

  # A theme name, not a path, so that the desktop picks the size it needs.
  icon=$(value Icon)
  case $icon in
    "" | */* | *.png) fail "Icon '$icon' is not a bare theme icon name" ;;
    *)
      for size in 16 64; do
        png=$root/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png
        if [ ! -f "$png" ]; then
          fail "Icon '$icon' has no ${size}x${size} hicolor PNG"
          continue
        fi
        dims=$(python3 -c 'import struct, sys
data = open(sys.argv[1], "rb").read(24)
assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", "not a PNG"
print("%dx%d" % struct.unpack(">II", data[16:24]))' "$png") || dims="unreadable"
        [ "$dims" = "${size}x${size}" ] || fail "$(basename "$png") in ${size}x${size} is $dims"
      done
      ;;
  esac
fi

# Every program in the package has its page, and the client's page names every option
# its --help does, so neither can gain an option the other does not know.
for program in "$root"/usr/bin/*; do
  name=$(basename "$program")
  [ -f "$root/usr/share/man/man1/$name.1.gz" ] || fail "no man page usr/share/man/man1/$name.1.gz"
done
guide=$root/usr/bin/wxorvalis-guide
page=$root/usr/share/man/man1/wxorvalis-guide.1.gz
if [ -x "$guide" ] && [ -f "$page" ]; then
  help=$("$guide" --help) || fail "wxorvalis-guide --help failed"
  source=$(zcat "$page" | sed 's/\\-/-/g')
  options=$(grep -oE -- '(^|[ ,])--?[a-z][a-z-]*' <<<"$help" | tr -d ' ,' | sort -u)
  [ -n "$options" ] || fail "found no options in wxorvalis-guide --help"
  for option in $options; do
    grep -qF -- "$option" <<<"$source" || fail "the man page does not document $option"
  done

  version=$("$guide" --version) || fail "wxorvalis-guide --version failed"
  [ "$version" = "wxorvalis-guide $(dpkg-deb -f "$deb" Version)" ] ||
    fail "wxorvalis-guide --version says '$version', the package is $(dpkg-deb -f "$deb" Version)"
fi

# Each page renders without a warning, and each page of ours that a page names is there.
for page in "$root"/usr/share/man/man*/*.gz; do
  name=$(basename "$page" .gz)
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man warns about $name: $warnings"
  for ref in $(zcat "$page" | sed -n 's/^\.BR \(wxorvalis[a-z-]*\) (\([0-9]\)).*/\1.\2/p' | sort -u); do
    [ -f "$root/usr/share/man/man${ref##*.}/$ref.gz" ] || fail "$name refers to $ref, which is not in the package"
  done
done

doc=$root/usr/share/doc/wxorvalis
[ -s "$doc/copyright" ] || fail "no usr/share/doc/wxorvalis/copyright"
if [ -f "$doc/README.md.gz" ]; then
  # A picture the README shows but the package lacks is a broken link in the installed copy.
  for picture in $(zcat "$doc/README.md.gz" | grep -oE '\]\([^)]+\.png\)' | sed 's/^](//; s/)$//' | sort -u); do
    [ -f "$doc/$picture" ] || fail "the installed README shows $picture, which is not in the package"
  done
else
  fail "no usr/share/doc/wxorvalis/README.md.gz"
fi

echo "== lintian"
if ! lintian --fail-on error --display-info --tag-display-limit 0 "$deb"; then
  fail "lintian reports errors"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package checks passed"
