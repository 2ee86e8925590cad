# Shared by run.sh and test.sh: the Debian packages the project needs, installed only
# when missing, and the build.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BUILD:-$ROOT/build}

PACKAGES=(build-essential cmake pkg-config libwxgtk3.2-dev libgtk-3-dev libgtest-dev libx11-dev libxdamage-dev nlohmann-json3-dev python3
          xvfb xauth xdotool imagemagick xclip weston xwayland iproute2
          dpkg-dev lintian desktop-file-utils man-db
          clang libclang-rt-14-dev valgrind faketime
          indi-bin libindi-dev libsystemd-dev systemd
          libcpp-httplib-dev chromium curl nodejs)

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  # The browser tests install puppeteer-core with npm: Debian's own package, unless the
  # nodejs already installed brings its npm with it.
  command -v npm >/dev/null || missing+=(npm)
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

build() {
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$BUILD" -j"$(nproc)"
}

# Runs a command on the user's display (X11 or Wayland), or on a private Xvfb when there is
# none. That Xvfb shows nothing anywhere, so the user is told how to look at it.
on_display() {
  if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    "$@"
  else
    xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
      echo "No DISPLAY or WAYLAND_DISPLAY: running on a private Xvfb ($DISPLAY), so nothing appears on any screen." >&2
      echo "  To see it:  DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY import -window root shot.png" >&2
      echo "  To run it on a desktop instead, start it from a terminal there (or set DISPLAY)." >&2
      echo "  Ctrl+C ends it." >&2
      exec "$@"' on_display "$@"
  fi
}
