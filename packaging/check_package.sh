#!/usr/bin/env bash
# Builds the Debian packages from a built tree, unpacks them into scratch roots, and checks
# them the way a desktop, a software centre, man and Debian's own tools will see them.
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
# One package per program; each is checked unpacked on its own, and all unpacked
# into one root where a check needs the others (a page that names another's page).
all=$scratch/root
declare -A deb
for package in wxorvalis wxorvalisd indi-wxorvalis wxorvalis-guide; do
  found=("$scratch"/out/"$package"_*.deb)
  if [ ${#found[@]} -ne 1 ]; then
    ls -l "$scratch/out" >&2
    echo "FAIL: expected exactly one ${package}_*.deb" >&2
    exit 1
  fi
  deb[$package]=${found[0]}
  dpkg-deb -x "${found[0]}" "$scratch/$package"
  dpkg-deb -x "${found[0]}" "$all"
  echo "== $(basename "${found[0]}")"
  dpkg-deb -f "${found[0]}" Package Version Section Depends Recommends
done

# Without the shared-library scan a package installs but its program cannot start; the
# window's brings the other two along by default.
expect_field() { # PACKAGE FIELD PATTERN...
  local package=$1 field=$2 value
  shift 2
  value=$(dpkg-deb -f "${deb[$package]}" "$field")
  for pattern in "$@"; do
    grep -Eq "(^|, )$pattern" <<<"$value" || fail "$package: $field has no $pattern: '$value'"
  done
}
expect_field wxorvalis Depends libc6 'libstdc\+\+6' 'libwxgtk3\.2'
expect_field wxorvalis Recommends 'wxorvalisd($|,)' 'wxorvalis-guide($|,)'
expect_field wxorvalisd Depends libc6 'libstdc\+\+6' 'libwxbase3\.2' libindiclient1 libmicrohttpd12 libsimdjson14
expect_field indi-wxorvalis Depends libc6 'libstdc\+\+6' libindidriver1
expect_field wxorvalis-guide Depends libc6 'libstdc\+\+6'

# What installing the headless packages brings, reckoned by apt on an empty system from
# this machine's package lists, so that whatever is already installed here hides nothing:
# no display, no desktop toolkit, and for the guide client not even wxWidgets.
: >"$scratch/empty-status"
for package in wxorvalisd wxorvalis-guide; do
  brought=$(apt-get -s -o Dir::State::status="$scratch/empty-status" -o Debug::NoLocking=true \
              install "${deb[$package]}" 2>&1 | sed -n 's/^Inst \([^ ]*\).*/\1/p')
  grep -qx "$package" <<<"$brought" || fail "apt-get cannot install $package: $brought"
  echo "$package brings $(wc -l <<<"$brought") packages onto an empty system"
  desktop_brought=$(grep -Ef "$(dirname "$0")/desktop-libraries.txt" <<<"$brought" | tr '\n' ' ' || true)
  [ -z "$desktop_brought" ] || fail "installing $package brings desktop libraries: $desktop_brought"
  # apt's reckoning takes seconds of a loaded machine: the client's is read once.
  if [ "$package" = wxorvalis-guide ]; then
    wx_brought=$(grep '^libwx' <<<"$brought" | tr '\n' ' ' || true)
    [ -z "$wx_brought" ] || fail "installing wxorvalis-guide brings the toolkit: $wx_brought"
  fi
done

root=$scratch/wxorvalis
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

# INDI's device managers read every driver list in usr/share/indi: the driver package's
# must parse, and each driver it names must be a program of that package.
lists=("$scratch"/indi-wxorvalis/usr/share/indi/*.xml)
[ ${#lists[@]} -eq 1 ] || fail "expected one INDI driver list in usr/share/indi, found ${#lists[@]}"
for list in "${lists[@]}"; do
  drivers=$(python3 -c 'import sys, xml.etree.ElementTree as tree
for driver in tree.parse(sys.argv[1]).getroot().iter("driver"):
    print(driver.attrib["name"] + "=" + driver.text.strip())' "$list") || fail "$(basename "$list") does not parse"
  [ -n "$drivers" ] || fail "$(basename "$list") names no driver"
  while IFS='=' read -r label exec; do
    [ -n "$exec" ] || continue
    [ -x "$scratch/indi-wxorvalis/usr/bin/$exec" ] || fail "$(basename "$list"): driver '$label' runs '$exec', which is not in usr/bin"
  done <<<"$drivers"
done

# The software centres' metadata: valid by AppStream's own checker (which would fetch the
# screenshot without --no-net), for the packaged desktop entry and program, its newest
# release this version, its screenshot a picture the README shows.
metainfos=("$root"/usr/share/metainfo/*.metainfo.xml)
if [ ${#metainfos[@]} -ne 1 ]; then
  fail "expected one usr/share/metainfo/*.metainfo.xml, found ${#metainfos[@]}"
else
  metainfo=${metainfos[0]}
  said=$(appstreamcli validate --no-net --explain "$metainfo" 2>&1) || fail "appstreamcli validate rejects $(basename "$metainfo"): $said"
  /usr/bin/python3 - "$metainfo" "$root" "$(dpkg-deb -f "${deb[wxorvalis]}" Version)" <<'PY' || fail "the metainfo does not match the package"
import os, sys, xml.etree.ElementTree as ET
path, root, version = sys.argv[1:]
c = ET.parse(path).getroot()
problems = []
cid = c.findtext("id")
if os.path.basename(path) != cid + ".metainfo.xml":
    problems.append("file %s for id %s" % (os.path.basename(path), cid))
desktop = c.findtext("launchable[@type='desktop-id']")
if not os.path.isfile(os.path.join(root, "usr/share/applications", desktop or "-")):
    problems.append("launchable %s is not a packaged desktop entry" % desktop)
binary = c.findtext("provides/binary")
if not os.access(os.path.join(root, "usr/bin", binary or "-"), os.X_OK):
    problems.append("binary %s is not a packaged program" % binary)
releases = [r.get("version") for r in c.findall("releases/release")]
if not releases or releases[0] != version:
    problems.append("newest release %s, the package is %s" % (releases[:1], version))
image = c.findtext("screenshots/screenshot/image") or ""
picture = image.split("/docs/", 1)[-1]
if "/docs/" not in image or not os.path.isfile(os.path.join(root, "usr/share/doc/wxorvalis/docs", picture)):
    problems.append("screenshot %s is none of the README's pictures" % image)
for p in problems:
    print("FAIL:", p, file=sys.stderr)
sys.exit(1 if problems else 0)
PY
fi

# Every program of a package has its page in that package, and the command-line tools'
# pages name every option their --help does, so neither can gain an option the other
# does not know.
for package in wxorvalis wxorvalisd indi-wxorvalis wxorvalis-guide; do
  for program in "$scratch/$package"/usr/bin/*; do
    name=$(basename "$program")
    [ -f "$scratch/$package/usr/share/man/man1/$name.1.gz" ] || fail "$package has no man page usr/share/man/man1/$name.1.gz"
  done
done
for entry in wxorvalis-guide:wxorvalis-guide wxorvalisd:wxorvalisd wxorvalisd:wxorvalis-report; do
  package=${entry%%:*} name=${entry#*:}
  tool=$scratch/$package/usr/bin/$name
  page=$scratch/$package/usr/share/man/man1/$name.1.gz
  [ -x "$tool" ] && [ -f "$page" ] || continue
  help=$("$tool" --help) || fail "$name --help failed"
  source=$(zcat "$page" | sed 's/\\-/-/g')
  options=$(grep -oE -- '(^|[ ,])--?[a-zA-Z][a-z-]*' <<<"$help" | tr -d ' ,' | sort -u)
  [ -n "$options" ] || fail "found no options in $name --help"
  for option in $options; do
    grep -qF -- "$option" <<<"$source" || fail "the $name man page does not document $option"
  done
  version=$("$tool" --version) || fail "$name --version failed"
  [ "$version" = "$name $(dpkg-deb -f "${deb[$package]}" Version)" ] ||
    fail "$name --version says '$version', the package is $(dpkg-deb -f "${deb[$package]}" Version)"
done

root=$scratch/wxorvalisd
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
  [ -s "$root/usr/share/doc/wxorvalisd/examples/$example" ] || fail "no usr/share/doc/wxorvalisd/examples/$example"
done
[ ! -e "$all/etc" ] || fail "a package ships etc/, whose files would enable units or need conffile handling"
for package in wxorvalis wxorvalisd indi-wxorvalis wxorvalis-guide; do
  control=$scratch/control-$package
  dpkg-deb -e "${deb[$package]}" "$control"
  for script in postinst preinst prerm postrm; do
    [ ! -e "$control/$script" ] || ! grep -q systemctl "$control/$script" || fail "$package's $script runs systemctl"
  done
done

# Each page renders without a warning, and each page of ours that a page names is in one
# of the packages.
for page in "$all"/usr/share/man/man*/*.gz; do
  name=$(basename "$page" .gz)
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man warns about $name: $warnings"
  for ref in $(zcat "$page" | sed -n 's/^\.BR \(wxorvalis[a-z-]*\) (\([0-9]\)).*/\1.\2/p' | sort -u); do
    [ -f "$all/usr/share/man/man${ref##*.}/$ref.gz" ] || fail "$name refers to $ref, which is in no package"
  done
done

for package in wxorvalis wxorvalisd indi-wxorvalis wxorvalis-guide; do
  doc=$scratch/$package/usr/share/doc/$package
  [ -s "$doc/copyright" ] || fail "no usr/share/doc/$package/copyright"
  [ -s "$doc/changelog.gz" ] || fail "no usr/share/doc/$package/changelog.gz"
done
doc=$scratch/wxorvalis/usr/share/doc/wxorvalis
if [ -f "$doc/README.md.gz" ]; then
  # A picture the README shows but the package lacks is a broken link in the installed copy.
  for picture in $(zcat "$doc/README.md.gz" | grep -oE '\]\([^)]+\.png\)' | sed 's/^](//; s/)$//' | sort -u); do
    [ -f "$doc/$picture" ] || fail "the installed README shows $picture, which is not in the package"
  done
else
  fail "no usr/share/doc/wxorvalis/README.md.gz"
fi

echo "== lintian"
if ! lintian --fail-on error,warning --display-info --tag-display-limit 0 "${deb[@]}"; then
  fail "lintian reports errors or warnings"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package checks passed"
