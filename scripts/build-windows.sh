#!/usr/bin/env bash
# Cross-builds the window program and the guide client for 64-bit Windows with Debian's
# MinGW-w64: build-windows/wxorvalis.exe and build-windows/wxorvalis-guide.exe, each one
# static file that imports system DLLs only. The toolkit (wxMSW, from Debian's own source
# package) is built once into a cache outside the clone and reused. Extra arguments go to
# CMake's configure step.
. "$(dirname "$0")/common.sh"
install_packages "${WINDOWS_PACKAGES[@]}"

WINDOWS_BUILD=${WINDOWS_BUILD:-$ROOT/build-windows}
JOBS=${JOBS:-$(nproc)}
HOST=x86_64-w64-mingw32
WX_VERSION=3.2.2
# base, net, core and adv, static, and nothing that needs the image or compression
# libraries that Debian's +dfsg tarball leaves out: the pad's pictures are XPM, which the
# toolkit reads itself. (--disable-protocols, plural, would leave the protocols on, and
# the build then fails with --disable-url.) Nor the controls, dialogs and streams that the
# window never shows or uses; and precompiled headers, which halve the toolkit's build.
WX_FLAGS=(--host=$HOST --build=x86_64-pc-linux-gnu --with-msw --disable-shared --without-subdirs
  --disable-dependency-tracking --enable-pch --without-libpng --without-libjpeg --without-libtiff --without-expat
  --without-zlib --without-liblzma --without-libcurl --without-opengl --without-libmspack --without-regex
  --without-nanosvg --disable-html --disable-htmlhelp --disable-xrc --disable-aui --disable-stc
  --disable-richtext --disable-propgrid --disable-ribbon --disable-webview --disable-mediactrl
  --disable-debugreport --disable-webrequest --disable-help --disable-mshtmlhelp --disable-svg
  --disable-printarch --disable-postscript --disable-docview --disable-mdi --disable-mdidoc
  --disable-joystick --disable-sound --disable-fswatcher --disable-secretstore --disable-protocol
  --disable-protocol-http --disable-protocol-ftp --disable-protocol-file --disable-url --disable-fs_inet
  --disable-grid --disable-dataviewctrl --disable-treelist --disable-calendar --disable-datepick
  --disable-timepick --disable-animatectrl --disable-searchctrl --disable-wizarddlg --disable-bannerwindow
  --disable-rearrangectrl --disable-notifmsg --disable-splash --disable-tipdlg --disable-addremovectrl
  --disable-filectrl --disable-treebook --disable-toolbook --disable-choicebook --disable-listbook
  --disable-finddlg --disable-numberdlg --disable-odcombobox --disable-bmpcombobox --disable-sash
  --disable-splitter --disable-taskbaricon --disable-tarstream --disable-dragimage --disable-dialupman
  --disable-ipc --disable-fs_archive --disable-fs_zip --disable-arcstream --disable-fontpicker
  --disable-dirpicker --disable-filepicker --disable-colourpicker --disable-prefseditor --disable-privatefonts
  --disable-gif --disable-pcx --disable-iff --disable-pnm --disable-tga --disable-creddlg)
WX_CXXFLAGS="-O2"
# Private headers of the toolkit's, installed beside its public ones from the same source:
# the listener's Winsock file wraps the toolkit's socket manager (server/socketsystem_winsock.cpp).
WX_PRIVATE_HEADERS=(wx/private/socket.h wx/private/sckaddr.h wx/msw/private/sockmsw.h)

# The cache entry is named by what makes it: the toolkit's version, the flags and the
# cross compiler's version. A change of any of them builds a new one beside the old.
compiler_version=$($HOST-g++-posix -dumpfullversion)
key=$(printf '%s\n' "$WX_VERSION" "${WX_FLAGS[@]}" "$WX_CXXFLAGS" "${WX_PRIVATE_HEADERS[@]}" "$compiler_version" |
      sha256sum | cut -c1-12)
CACHE=${XDG_CACHE_HOME:-$HOME/.cache}/wxorvalis
WX_PREFIX=$CACHE/wxmsw-$WX_VERSION-$key

# The source comes through apt from a source list of this script's own, with its own
# package lists in a scratch folder: the system's sources and lists are left as they were.
fetch_toolkit_source() {
  local into=$1 apt=$1/apt
  mkdir -p "$apt/lists/partial" "$apt/parts"
  cat >"$apt/parts/debian-src.sources" <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  local options=(-qq -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt/parts"
    -o Dir::State::Lists="$apt/lists" -o APT::Sandbox::User="$(id -un)")
  apt-get "${options[@]}" update
  (cd "$into" && apt-get "${options[@]}" source --download-only wxwidgets3.2 >/dev/null)
  rm -rf "$apt"
}

build_toolkit() {
  local work
  work=$(mktemp -d "$CACHE/build.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  echo "Building the toolkit (wxMSW $WX_VERSION) into $WX_PREFIX, once"
  fetch_toolkit_source "$work"
  tar -xf "$work"/wxwidgets3.2_"$WX_VERSION"+dfsg.orig.tar.xz -C "$work"
  mkdir "$work/obj"
  (cd "$work/obj" && CC=$HOST-gcc-posix CXX=$HOST-g++-posix CXXFLAGS="$WX_CXXFLAGS" CFLAGS="$WX_CXXFLAGS" \
     ../wxWidgets-"$WX_VERSION"/configure --prefix="$WX_PREFIX" "${WX_FLAGS[@]}" >configure.log 2>&1 &&
   make -j"$JOBS" >make.log 2>&1 && make install >install.log) ||
    { tail -n 30 "$work"/obj/*.log >&2; rm -rf "$WX_PREFIX"; exit 1; }
  local header
  for header in "${WX_PRIVATE_HEADERS[@]}"; do
    install -D -m 644 "$work/wxWidgets-$WX_VERSION/include/$header" "$WX_PREFIX/include/wx-3.2/$header"
  done
  rm -rf "$work"
  trap - EXIT
  touch "$WX_PREFIX/.complete"
}

mkdir -p "$CACHE"
# One build of a cache entry at a time, also when two clones build at once.
exec 9>"$CACHE/lock"
flock 9
[ -e "$WX_PREFIX/.complete" ] || { rm -rf "$WX_PREFIX"; build_toolkit; }
flock -u 9

cmake -S "$ROOT" -B "$WINDOWS_BUILD" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" -DWXORVALIS_WX_PREFIX="$WX_PREFIX" "$@" >/dev/null
cmake --build "$WINDOWS_BUILD" -j"$JOBS"
