# Shared by run.sh and test.sh: the Debian packages the project needs, installed only
# when missing, and the builds.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BUILD:-$ROOT/build}
JOBS=${JOBS:-$(nproc)}

# What building and running the three programs needs: the window's Xvfb fallback and the
# picture command it prints (imagemagick's import) included.
RUN_PACKAGES=(build-essential cmake pkg-config libwxgtk3.2-dev libgtk-3-dev libwayland-dev libx11-dev nlohmann-json3-dev
              libsimdjson-dev libindi-dev libsystemd-dev libmicrohttpd-dev python3 xvfb xauth imagemagick)
# What only the tests and benchmarks need, on top of those.
TEST_PACKAGES=(libgtest-dev libxdamage-dev xdotool xclip weston xwayland iproute2
               dpkg-dev lintian desktop-file-utils man-db
               clang libclang-rt-14-dev valgrind faketime
               indi-bin systemd chromium curl nodejs)
PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}")
# What run.sh builds (the target "programs"): every program the README's sections use.
PROGRAM_TARGETS=(wxorvalis wxorvalisd wxorvalis-report wxorvalis-guide indi_wxorvalis)
# What building the headless server alone needs (./run.sh --server): no GTK, no display.
# Debian's only development package of the toolkit is the GUI one, so of it only the base
# library's part is used, unpacked into a cache (SERVER_TOOLKIT_ALONE) instead of installed.
SERVER_PACKAGES=(build-essential cmake pkg-config python3 nlohmann-json3-dev libsimdjson-dev libindi-dev libsystemd-dev
                 libmicrohttpd-dev libwxbase3.2-1)
SERVER_TOOLKIT_ALONE=(libwxgtk3.2-dev libwxbase3.2-1 wx3.2-headers)
# The Windows build (scripts/build-windows.sh) and its tests under Wine.
WINDOWS_PACKAGES=(build-essential cmake g++-mingw-w64-x86-64-posix xz-utils nsis unzip wine wine64 fonts-wine
                  googletest xvfb xauth xdotool xclip imagemagick iproute2 python3)
# The arm64 build (scripts/build-arm64.sh): the cross compiler and qemu on this machine,
# and what goes into the arm64 sysroot, with everything it depends on. Its tests under
# qemu run the host's indiserver.
ARM64_PACKAGES=(crossbuild-essential-arm64 qemu-user-static cmake pkg-config python3 dpkg-dev indi-bin)
ARM64_SYSROOT_PACKAGES=(libc6-dev libstdc++-12-dev libwxbase3.2-1 wx3.2-headers libindi-dev libsystemd-dev
                        libmicrohttpd-dev nlohmann-json3-dev libsimdjson-dev libgtest-dev)
# Of the toolkit's development package only the base and net libraries' links, setup.h
# and wx-config's script are used, so it comes without what it depends on (the GUI
# libraries, GTK).
ARM64_SYSROOT_ALONE=(libwxgtk3.2-dev)

# Sets SYSROOT to a folder of the cache outside the clone that holds Debian's packages
# for the architecture ARCH unpacked: the packages named before "--" with everything they
# depend on, resolved by apt as for an empty machine of that architecture, and those after
# it alone. apt takes this machine's own sources, with its lists and state in a scratch
# folder, so the system's architectures, lists and packages are left as they were. A dpkg
# database of the unpacked packages lies beside them, through which dpkg-shlibdeps finds
# the libraries' packages and symbols. Made once: the folder is named by the architecture
# and the lists, and a change of either makes a new one beside the old.
#   cached_sysroot ARCH PACKAGE... -- PACKAGE...
cached_sysroot() {
  local arch=$1 with=() alone=() cache=${XDG_CACHE_HOME:-$HOME/.cache}/wxorvalis
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do with+=("$1"); shift; done
  [ $# -eq 0 ] || shift
  alone=("$@")
  SYSROOT=$cache/$arch-sysroot-$(printf '%s\n' "$arch" "${with[@]}" -- "${alone[@]}" | sha256sum | cut -c1-12)
  mkdir -p "$cache"
  # One making of an entry at a time, also when two clones build at once.
  exec 9>"$cache/sysroot.lock"
  flock 9
  if [ ! -e "$SYSROOT/.complete" ]; then
    echo "Unpacking Debian's $arch packages into $SYSROOT, once" >&2
    local work
    work=$(mktemp -d "$cache/sysroot.XXXXXX")
    # shellcheck disable=SC2064 # the folder as it is now: the variable is gone on exit
    trap "rm -rf '$work'" EXIT
    mkdir -p "$work/lists/partial" "$work/archives/partial"
    : >"$work/status"
    local options=(-qq -o APT::Architecture="$arch" -o APT::Architectures="$arch"
      -o Dir::State::Lists="$work/lists" -o Dir::State::status="$work/status"
      -o Dir::Cache="$work" -o Dir::Cache::archives="$work/archives" -o Debug::NoLocking=true
      -o APT::Sandbox::User="$(id -un)")
    apt-get "${options[@]}" update
    [ ${#with[@]} -eq 0 ] ||
      apt-get "${options[@]}" install -y --download-only --no-install-recommends "${with[@]}" >/dev/null
    [ ${#alone[@]} -eq 0 ] || (cd "$work/archives" && apt-get "${options[@]}" download "${alone[@]}")
    local root=$work/root admin=$work/root/var/lib/dpkg
    # Bookworm's merged /usr: /lib is /usr/lib, as on the target.
    mkdir -p "$root/usr/lib" "$root/usr/bin" "$root/usr/sbin" "$admin/info"
    ln -s usr/lib "$root/lib"
    ln -s usr/bin "$root/bin"
    ln -s usr/sbin "$root/sbin"
    echo 1 >"$admin/info/format"
    : >"$admin/status"
    local deb package info control
    for deb in "$work"/archives/*.deb; do
      dpkg-deb --fsys-tarfile "$deb" | tar -x --keep-directory-symlink -C "$root"
      package=$(dpkg-deb -f "$deb" Package)
      info=$package
      [ "$(dpkg-deb -f "$deb" Multi-Arch)" != same ] || info=$package:$arch
      # The files as they lie in the sysroot, which is where dpkg-shlibdeps finds them.
      dpkg-deb --fsys-tarfile "$deb" | tar -t | sed "s|^\./|$SYSROOT/|; s|/$||" | grep -v "^\.$" >"$admin/info/$info.list"
      dpkg-deb --ctrl-tarfile "$deb" | tar -x -C "$work" ./symbols ./shlibs 2>/dev/null || true
      for control in symbols shlibs; do
        [ ! -f "$work/$control" ] || mv "$work/$control" "$admin/info/$info.$control"
      done
      { dpkg-deb -f "$deb"; echo "Status: install ok installed"; echo; } >>"$admin/status"
    done
    # Absolute links (libfoo.so -> /lib/...) would point into this machine; make them relative.
    find "$root" -type l -lname '/*' | while read -r link; do
      ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$root$(readlink "$link")")" "$link"
    done
    rm -rf "$SYSROOT"
    mv "$root" "$SYSROOT"
    rm -rf "$work"
    trap - EXIT
    touch "$SYSROOT/.complete"
  fi
  flock -u 9
}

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

# Runs a build step, CMake's progress lines on stderr and its whole output in LOG; when
# it fails, the log's end and where the rest is.
#   logged_build LOG COMMAND...
logged_build() {
  local log=$1
  shift
  if ! "$@" 2>&1 | tee "$log" | { grep --line-buffered -E '^\[ *[0-9]+%\]' >&2 || true; }; then
    tail -n 40 "$log" >&2
    echo "The build failed; the whole output is in $log" >&2
    return 1
  fi
}

# The programs alone. A fresh build dir is configured without the tests and benchmarks,
# whose packages run.sh does not install; one that exists keeps its configuration
# (test.sh's keeps every test for ctest), and the build configures it again by itself
# when a CMakeLists.txt has changed.
build_programs() {
  local log=$BUILD/build-programs.log first=""
  mkdir -p "$BUILD"
  [ -f "$BUILD/CMakeCache.txt" ] || first="; the first build takes under a minute with 8 cores"
  echo "Building ${PROGRAM_TARGETS[*]} in $BUILD (the whole output goes to $log$first) ..." >&2
  logged_build "$log" build_programs_steps
}
build_programs_steps() {
  { [ -f "$BUILD/CMakeCache.txt" ] ||
      cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWXORVALIS_TESTS=OFF -DWXORVALIS_BENCH=OFF; } &&
    cmake --build "$BUILD" -j"$JOBS" --target programs
}

# The headless server alone, against the toolkit's base library unpacked from Debian's
# packages into the cache, in a build dir of its own.
SERVER_BUILD=${SERVER_BUILD:-$ROOT/build-server}
build_server() {
  cached_sysroot "$(dpkg --print-architecture)" -- "${SERVER_TOOLKIT_ALONE[@]}"
  mkdir -p "$SERVER_BUILD"
  echo "Building wxorvalisd in $SERVER_BUILD (the whole output goes to $SERVER_BUILD/build.log) ..." >&2
  logged_build "$SERVER_BUILD/build.log" build_server_steps
}
build_server_steps() {
  local multiarch
  multiarch=$(gcc -print-multiarch)
  cmake -S "$ROOT" -B "$SERVER_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWXORVALIS_WINDOW=OFF \
    -DWXORVALIS_TESTS=OFF -DWXORVALIS_BENCH=OFF \
    -DwxWidgets_CONFIG_EXECUTABLE="$SYSROOT/usr/lib/$multiarch/wx/config/gtk3-unicode-3.2" \
    -DwxWidgets_CONFIG_OPTIONS=--prefix="$SYSROOT/usr" &&
    cmake --build "$SERVER_BUILD" -j"$JOBS" --target wxorvalisd wxorvalis-report
}

# Says, before the window opens, when a program already listens on the guide port: the
# window starts all the same, but only its log tells that it could not listen, and a
# client would reach the other program. Who holds it is read from /proc (the listening
# socket's inode, then the process with that socket open, where this user may look).
warn_if_guide_port_taken() {
  local port inodes inode holders="" pids="" fd pid
  port=$(sed -n 's/.*kGuidePort = \([0-9]*\);.*/\1/p' "$BUILD/generated/server/guideport.h")
  # Without IPv6 there is no tcp6 table; what the other holds is still read.
  inodes=$(awk -v p=":$(printf '%04X' "$port")" '$4 == "0A" && $2 ~ p"$" { print $10 }' \
    /proc/net/tcp /proc/net/tcp6 2>/dev/null || true)
  [ -n "$inodes" ] || return 0
  for inode in $inodes; do
    for fd in $(find /proc/[0-9]*/fd -lname "socket:\[$inode\]" 2>/dev/null); do
      pid=${fd#/proc/}
      pid=${pid%%/*}
      holders+="${holders:+, }$(cat "/proc/$pid/comm" 2>/dev/null || echo "a process gone since") (PID $pid)"
      pids+=" $pid"
    done
  done
  echo "The guide port $port is already taken, by ${holders:-a program this user cannot see (sudo ss -ltnp 'sport = :$port' names it)}." >&2
  echo "  The window opens all the same, but no client can reach it: its log says \"Could not listen at the specified port !\"," >&2
  echo "  and a client such as build/wxorvalis-guide would reach that program instead." >&2
  echo "  End that program${pids:+ (kill$pids)}, then start ./run.sh again." >&2
}

# Runs a command on the user's display (X11 or Wayland), or on a private Xvfb when there is
# none, in the caller's place (it does not return). That Xvfb shows nothing anywhere, so
# the user is told how to look at it.
on_display() {
  if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$@"
  else
    exec xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
      echo "No DISPLAY or WAYLAND_DISPLAY: running on a private Xvfb ($DISPLAY), so nothing appears on any screen." >&2
      echo "  To see it:  DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY import -window root shot.png" >&2
      echo "  To run it on a desktop instead, start it from a terminal there (or set DISPLAY)." >&2
      echo "  Ctrl+C (or SIGTERM or SIGHUP to run.sh) ends it." >&2
      exec "$@"' on_display "$@"
  fi
}
