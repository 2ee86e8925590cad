#!/usr/bin/env bash
# Cross-builds the headless server and the guide client for arm64 (a Raspberry Pi with a
# 64-bit system, any arm64 Debian) with Debian's cross compiler, against a sysroot of
# Debian's own arm64 packages kept in a cache outside the clone, and packages them:
# build-arm64/wxorvalisd_<version>_arm64.deb and build-arm64/wxorvalis-guide_<version>_arm64.deb.
# Extra arguments go to CMake's configure step; ARM64_TARGETS names more targets to build
# (the tests that ./test.sh runs under qemu).
. "$(dirname "$0")/common.sh"
install_packages "${ARM64_PACKAGES[@]}"

ARM64_BUILD=${ARM64_BUILD:-$ROOT/build-arm64}
CACHE=${XDG_CACHE_HOME:-$HOME/.cache}/wxorvalis
# The toolkit's and INDI's development packages cannot be installed for two
# architectures at once, so the arm64 ones are unpacked into a folder of their own. The
# cache entry is named by the package list: a change of it makes a new one beside the old.
key=$(printf '%s\n' "${ARM64_SYSROOT_PACKAGES[@]}" -- "${ARM64_SYSROOT_ALONE[@]}" | sha256sum | cut -c1-12)
SYSROOT=$CACHE/arm64-sysroot-$key

# The packages and everything they depend on, resolved by apt as for an empty arm64
# machine with this machine's own sources, its lists and state in a scratch folder: the
# system's architectures, lists and packages are left as they were. Each package is
# unpacked, and a dpkg database of the unpacked ones is written beside, through which
# dpkg-shlibdeps finds the arm64 libraries' packages and symbols.
make_sysroot() {
  work=$(mktemp -d "$CACHE/sysroot.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  echo "Unpacking Debian's arm64 packages into $SYSROOT, once"
  mkdir -p "$work/lists/partial" "$work/archives/partial" "$work/root"
  : >"$work/status"
  local options=(-qq -o APT::Architecture=arm64 -o APT::Architectures=arm64
    -o Dir::State::Lists="$work/lists" -o Dir::State::status="$work/status"
    -o Dir::Cache="$work" -o Dir::Cache::archives="$work/archives" -o Debug::NoLocking=true
    -o APT::Sandbox::User="$(id -un)")
  apt-get "${options[@]}" update
  apt-get "${options[@]}" install -y --download-only --no-install-recommends "${ARM64_SYSROOT_PACKAGES[@]}" >/dev/null
  (cd "$work/archives" && apt-get "${options[@]}" download "${ARM64_SYSROOT_ALONE[@]}")
  local root=$work/root admin=$work/root/var/lib/dpkg
  # Bookworm's merged /usr: /lib is /usr/lib, as on the target.
  mkdir -p "$root/usr/lib" "$root/usr/bin" "$root/usr/sbin" "$admin/info"
  ln -s usr/lib "$root/lib"
  ln -s usr/bin "$root/bin"
  ln -s usr/sbin "$root/sbin"
  echo 1 >"$admin/info/format"
  : >"$admin/status"
  local deb package info
  for deb in "$work"/archives/*.deb; do
    dpkg-deb --fsys-tarfile "$deb" | tar -x --keep-directory-symlink -C "$root"
    package=$(dpkg-deb -f "$deb" Package)
    info=$package
    [ "$(dpkg-deb -f "$deb" Multi-Arch)" != same ] || info=$package:arm64
    # The files as they lie in the sysroot, which is where dpkg-shlibdeps finds them.
    dpkg-deb --fsys-tarfile "$deb" | tar -t | sed "s|^\./|$SYSROOT/|; s|/$||" | grep -v "^\.$" >"$admin/info/$info.list"
    dpkg-deb --ctrl-tarfile "$deb" | tar -x -C "$work" ./symbols ./shlibs 2>/dev/null || true
    for control in symbols shlibs; do
      [ ! -f "$work/$control" ] || mv "$work/$control" "$admin/info/$info.$control"
    done
    { dpkg-deb -f "$deb"; echo "Status: install ok installed"; echo; } >>"$admin/status"
  done
  # Absolute links (libfoo.so -> /lib/...) point into the host; make them relative.
  find "$root" -type l -lname '/*' | while read -r link; do
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$root$(readlink "$link")")" "$link"
  done
  rm -rf "$SYSROOT"
  mv "$root" "$SYSROOT"
  rm -rf "$work"
  trap - EXIT
  touch "$SYSROOT/.complete"
}

mkdir -p "$CACHE"
# One build of a cache entry at a time, also when two clones build at once.
exec 9>"$CACHE/arm64.lock"
flock 9
[ -e "$SYSROOT/.complete" ] || make_sysroot
flock -u 9

cmake -S "$ROOT" -B "$ARM64_BUILD" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/aarch64-linux-gnu.cmake" -DWXORVALIS_SYSROOT="$SYSROOT" \
  -DWXORVALIS_WINDOW=OFF -DWXORVALIS_BENCH=OFF "$@" >/dev/null
read -ra more_targets <<<"${ARM64_TARGETS:-}"
cmake --build "$ARM64_BUILD" -j"$JOBS" --target wxorvalisd wxorvalis-guide "${more_targets[@]}"

# dpkg-shlibdeps reads the arm64 libraries' packages and symbols from the sysroot's own
# dpkg database.
(cd "$ARM64_BUILD" && DPKG_ADMINDIR=$SYSROOT/var/lib/dpkg DEB_HOST_ARCH=arm64 \
  cpack -G DEB -B "$ARM64_BUILD/cpack" >cpack.log 2>&1) || { cat "$ARM64_BUILD/cpack.log" >&2; exit 1; }
mv "$ARM64_BUILD"/cpack/*.deb "$ARM64_BUILD/"
ls "$ARM64_BUILD"/*_arm64.deb
