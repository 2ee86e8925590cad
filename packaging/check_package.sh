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

# Without the shared-library scan the package installs but the programs cannot start;
# wxorvalisd needs INDI's client library and libmicrohttpd for its web page,
# indi_wxorvalis INDI's driver library.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 'libstdc\+\+6' 'libwxgtk3\.2' 'libindiclient1' 'libindidriver1' 'libmicrohttpd12'; do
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

# INDI's device managers read every driver list in usr/share/indi: ours must parse, and
# each driver it names must be a packaged program.
lists=("$root"/usr/share/indi/*.xml)
[ ${#lists[@]} -eq 1 ] || fail "expected one INDI driver list in usr/share/indi, found ${#lists[@]}"
for list in "${lists[@]}"; do
  drivers=$(python3 -c 'import sys, xml.etree.ElementTree as tree
for driver in tree.parse(sys.argv[1]).getroot().iter("driver"):
    print(driver.attrib["name"] + "=" + driver.text.strip())' "$list") || fail "$(basename "$list") does not parse"
  [ -n "$drivers" ] || fail "$(basename "$list") names no driver"
  while IFS='=' read -r label exec; do
    [ -n "$exec" ] || continue
    [ -x "$root/usr/bin/$exec" ] || fail "$(basename "$list"): driver '$label' runs '$exec', which is not in usr/bin"
  done <<<"$drivers"
done

# Every program in the package has its page, and the command-line tools' pages name
# every option their --help does, so neither can gain an option the other does not know.
for program in "$root"/usr/bin/*; do
  name=$(basename "$program")
  [ -f "$root/usr/share/man/man1/$name.1.gz" ] || fail "no man page usr/share/man/man1/$name.1.gz"
done
for name in wxorvalis-guide wxorvalisd; do
  tool=$root/usr/bin/$name
  page=$root/usr/share/man/man1/$name.1.gz
  [ -x "$tool" ] && [ -f "$page" ] || continue
  help=$("$tool" --help) || fail "$name --help failed"
  source=$(zcat "$page" | sed 's/\\-/-/g')
  options=$(grep -oE -- '(^|[ ,])--?[a-zA-Z][a-z-]*' <<<"$help" | tr -d ' ,' | sort -u)
  [ -n "$options" ] || fail "found no options in $name --help"
  for option in $options; do
    grep -qF -- "$option" <<<"$source" || fail "the $name man page does not document $option"
  done
  version=$("$tool" --version) || fail "$name --version failed"
  [ "$version" = "$name $(dpkg-deb -f "$deb" Version)" ] ||
    fail "$name --version says '$version', the package is $(dpkg-deb -f "$deb" Version)"
done

# The headless server's units, the plain one and the template for one server per mount:
# installed where systemd looks, starting the packaged program on loopback, accepted by
# systemd's own checker, hardened, and enabled by nothing in the package.
units=$root/lib/systemd/system
checked=$scratch/units
mkdir -p "$checked"
for name in wxorvalisd.service wxorvalisd@.service; do
  unit=$units/$name
  if [ ! -f "$unit" ]; then
    fail "no lib/systemd/system/$name"
    continue
  fi
  exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
  program=$(awk '{print $1}' <<<"$exec_start")
  [ -x "$root$program" ] || fail "$name: ExecStart '$exec_start' is not a packaged program"
  grep -Eq -- '--listen 127\.0\.0\.1( |$)' <<<"$exec_start" || fail "$name does not listen on loopback: '$exec_start'"
  grep -qx 'Type=notify' "$unit" || fail "$name is not Type=notify, so nothing waits until it listens"
  # The checker needs a real instance of a template and the program where ExecStart
  # says; the copy runs the unpacked one.
  copy=$checked/${name/@./@check.}
  sed "s|^ExecStart=$program|ExecStart=$root$program|" "$unit" >"$copy"
  said=$(systemd-analyze verify --man=no "$copy" 2>&1) || fail "systemd-analyze verify rejects $name: $said"
  [ -z "$said" ] || fail "systemd-analyze verify warns about $name: $said"
  exposure=$(systemd-analyze security --offline=true "$copy" 2>&1 | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
  if [ -z "$exposure" ]; then
    fail "systemd-analyze security gives no exposure level for $name"
  elif ! awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }'; then
    fail "$name has an exposure level of $exposure, more than 2.0"
  fi
  echo "$name: exposure $exposure"
done
grep -q '^EnvironmentFile=/etc/wxorvalisd/%i\.conf$' "$units/wxorvalisd@.service" ||
  fail "wxorvalisd@.service takes its options from no /etc/wxorvalisd/%i.conf"
for example in wxorvalisd.conf.example wxorvalisd.logrotate; do
  [ -s "$root/usr/share/doc/wxorvalis/examples/$example" ] || fail "no usr/share/doc/wxorvalis/examples/$example"
done
[ ! -e "$root/etc" ] || fail "the package ships etc/, whose files would enable units or need conffile handling"
control=$scratch/control
dpkg-deb -e "$deb" "$control"
for script in postinst preinst prerm postrm; do
  [ ! -e "$control/$script" ] || ! grep -q systemctl "$control/$script" || fail "$script runs systemctl"
done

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
