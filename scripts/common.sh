# Shared by run.sh and test.sh: the Debian packages the project needs, installed only
# when missing, and the builds.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BUILD:-$ROOT/build}
JOBS=${JOBS:-$(nproc)}

# What building and running the three programs needs: the window's Xvfb fallback and the
# picture command it prints (imagemagick's import) included.
RUN_PACKAGES=(build-essential cmake pkg-config libwxgtk3.2-dev libgtk-3-dev libwayland-dev libx11-dev nlohmann-json3-dev
              libindi-dev libsystemd-dev libcpp-httplib-dev python3 xvfb xauth imagemagick)
# What only the tests and benchmarks need, on top of those.
TEST_PACKAGES=(libgtest-dev libxdamage-dev xdotool xclip weston xwayland iproute2
               dpkg-dev lintian desktop-file-utils man-db
               clang libclang-rt-14-dev valgrind faketime
               indi-bin systemd chromium curl nodejs)
PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}")
PROGRAM_TARGETS=(wxorvalis wxorvalisd wxorvalis-guide)
# The Windows build (scripts/build-windows.sh) and its tests under Wine.
WINDOWS_PACKAGES=(build-essential cmake g++-mingw-w64-x86-64-posix xz-utils wine wine64 fonts-wine
                  googletest xvfb xauth xdotool xclip imagemagick iproute2 python3)
# The arm64 build (scripts/build-arm64.sh): the cross compiler and qemu on this machine,
# and what goes into the arm64 sysroot, with everything it depends on. Its tests under
# qemu run the host's indiserver.
ARM64_PACKAGES=(crossbuild-essential-arm64 qemu-user-static cmake pkg-config python3 dpkg-dev indi-bin)
ARM64_SYSROOT_PACKAGES=(libc6-dev libstdc++-12-dev libwxbase3.2-1 wx3.2-headers libindi-dev libsystemd-dev
                        libmicrohttpd-dev libcpp-httplib-dev nlohmann-json3-dev libgtest-dev)
# Debian has no development package of the toolkit's base library alone: of this one only
# the base and net libraries' links, setup.h and wx-config's script are used, so it comes
# without what it depends on (the GUI libraries, GTK).
ARM64_SYSROOT_ALONE=(libwxgtk3.2-dev)

# Installs the packages named, those of PACKAGES when none are.
install_packages() {
  local wanted=("$@") missing=()
  [ ${#wanted[@]} -gt 0 ] || wanted=("${PACKAGES[@]}")
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  # The browser tests install puppeteer-core with npm: Debian's own package, unless the
  # nodejs already installed brings its npm with it.
  if printf '%s\n' "${wanted[@]}" | grep -qx nodejs && ! command -v npm >/dev/null; then
    missing+=(npm)
  fi
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Everything: the programs, the tests and the benchmarks.
build() {
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWXORVALIS_TESTS=ON -DWXORVALIS_BENCH=ON "$@" >/dev/null
  cmake --build "$BUILD" -j"$JOBS"
}

# The programs alone, quietly unless the build fails. A fresh build dir is configured
# without the tests and benchmarks, whose packages run.sh does not install; one that
# exists keeps its configuration (test.sh's keeps every test for ctest), and the build
# configures it again by itself when a CMakeLists.txt has changed.
build_programs() {
  local log=$BUILD/build-programs.log
  mkdir -p "$BUILD"
  echo "Building ${PROGRAM_TARGETS[*]} in $BUILD ..." >&2
  if ! { { [ -f "$BUILD/CMakeCache.txt" ] ||
           cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWXORVALIS_TESTS=OFF -DWXORVALIS_BENCH=OFF; } &&
         cmake --build "$BUILD" -j"$JOBS" --target "${PROGRAM_TARGETS[@]}"; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "The build failed; the whole output is in $log" >&2
    return 1
  fi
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
