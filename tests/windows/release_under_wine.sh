#!/usr/bin/env bash
# The release files as a Windows user meets them, in a fresh Wine prefix: the zip holds
# both programs, the README and the licences; the installer, run silently (/S), puts the
# programs in the user's own folder with a Start-menu entry and an entry in Apps &
# features (version and publisher), and the program started from that entry lights RA+
# for a frame from the Linux guide client; the silent uninstall leaves no file, shortcut
# or registry key behind.
set -u
ZIP=$1
SETUP=$2
GUIDE=$3
VERSION=$4
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/wine_window.sh"

top=wxorvalis-$VERSION-win64
unzip -Z1 "$ZIP" | sort >"$SHOTS/zip.list" || fail "cannot list $ZIP"
for f in bin/wxorvalis.exe bin/wxorvalis-guide.exe README.txt licences/wxOrvalis.txt licences/wxWidgets.txt \
         licences/MinGW-w64-runtime.txt licences/GCC-runtime-libraries.txt; do
  grep -qx "$top/$f" "$SHOTS/zip.list" || fail "the zip has no $top/$f"
done

# Where the prefix's user keeps programs and Start-menu entries, and the registry as a file.
user_folder() { winepath -u "$(wine cmd /c echo "%$1%" | tr -d '\r')" 2>/dev/null; }
INSTALLED=$(user_folder LOCALAPPDATA)/Programs/wxOrvalis
SHORTCUT=$(user_folder APPDATA)"/Microsoft/Windows/Start Menu/Programs/wxOrvalis.lnk"
KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\wxOrvalis'
files_of_prefix() { (cd "$WINEPREFIX/drive_c" && find . | sort); }
registry_mentions() { wine reg export HKCU "$SHOTS/hkcu.reg" /y >/dev/null 2>&1 && iconv -f UTF-16 -t UTF-8 "$SHOTS/hkcu.reg" | grep -i orvalis; }
files_of_prefix >"$SHOTS/files.before"

wine "$SETUP" /S || fail "the silent install failed"
[ -f "$INSTALLED/bin/wxorvalis.exe" ] && [ -f "$INSTALLED/bin/wxorvalis-guide.exe" ] ||
  fail "the programs are not in $INSTALLED"
[ -f "$SHORTCUT" ] || fail "no Start-menu entry at $SHORTCUT"
entry=$(wine reg query "$KEY" 2>/dev/null | tr -d '\r')
for value in "DisplayName REG_SZ wxOrvalis" "DisplayVersion REG_SZ $VERSION" "Publisher REG_SZ The wxOrvalis developers"; do
  awk '{$1=$1} 1' <<<"$entry" | grep -qx "$value" || { echo "$entry" >&2; fail "the uninstall entry has no $value"; }
done
grep -q 'UninstallString' <<<"$entry" || fail "the uninstall entry has no UninstallString"

# Started as the user starts it, from the Start-menu entry.
wine start /unix "$SHORTCUT"
wait_for_window ""
"$GUIDE" --port "$GUIDE_PORT" 1500 0 || fail "the Linux client cannot send"
sleep 0.7
shot during
python3 "$ARROWS" "$SHOTS/during.png" right || fail "RA+ not lit 700 ms into a 1500 ms pulse of the installed program"
sleep 1.5
click_quit
for _ in $(seq 100); do xdotool search --onlyvisible --name '^wxOrvalis$' >/dev/null 2>&1 || break; sleep 0.1; done

# The uninstaller runs from a copy of itself, so its end is awaited by what it removes
# (a program still running would keep its file, and the wait would end in a failure).
wine "$INSTALLED/Uninstall.exe" /S || fail "the silent uninstall failed to start"
for _ in $(seq 300); do
  [ -e "$INSTALLED" ] || wine reg query "$KEY" >/dev/null 2>&1 || break
  sleep 0.1
done
# Whether its key went too tells an uninstaller that ran to its end from one still going.
[ -e "$INSTALLED" ] && fail "the uninstall left $INSTALLED: $(cd "$INSTALLED" && find . | tr '\n' ' ')$(
  wine reg query "$KEY" >/dev/null 2>&1 || echo "(and removed its key)")"
[ -e "$SHORTCUT" ] && fail "the uninstall left the Start-menu entry"
wine reg query "$KEY" >/dev/null 2>&1 && fail "the uninstall left the key $KEY"
left=$(registry_mentions) && fail "the uninstall left in the registry: $left"
files_of_prefix >"$SHOTS/files.after"
left=$(comm -13 "$SHOTS/files.before" "$SHOTS/files.after" | grep -i orvalis) && fail "the uninstall left: $left"
echo "The zip is complete; the installer installed, the installed program lit RA+, the uninstaller left nothing"
