#!/usr/bin/env bash
# wxorvalis.exe on a screen of 192 DPI (200 %), as Windows sets it in the user's
# LogPixels: the pad's arrows twice as large as at 96 DPI, drawn from the 2x pictures
# rather than the 1x ones doubled, their labels twice as large, nothing cut off.
set -u
PROGRAM=$1
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/wine_window.sh"
IMAGES=$HERE/../../images
for dpi in 96 192; do
  # The density is read when the prefix's programs start, so the wineserver starts afresh.
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1 ||
    fail "cannot set LogPixels"
  wineserver -k
  wine "$PROGRAM" &
  pid=$!
  wait_for_window "$pid"
  shot "$dpi"
  wineserver -k
  wait "$pid"
done
python3 "$HERE/../e2e/pad_density.py" "$SHOTS/96.png" "$SHOTS/192.png" "$IMAGES/pad_left.xpm" \
  "$IMAGES/pad_left_2x.xpm" || fail "the pad at 192 DPI"
