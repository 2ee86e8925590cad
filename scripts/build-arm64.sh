#!/usr/bin/env bash
# Cross-builds the headless server, the INDI driver and the guide client for arm64 (a
# Raspberry Pi with a 64-bit system, any arm64 Debian) with Debian's cross compiler, against
# a sysroot of Debian's own arm64 packages kept in a cache outside the clone, and packages
# them: build-arm64/wxorvalisd_<version>_arm64.deb, build-arm64/indi-wxorvalis_<version>_arm64.deb
# and build-arm64/wxorvalis-guide_<version>_arm64.deb (cpack builds what the targets below
# leave out).
# Extra arguments go to CMake's configure step; ARM64_TARGETS names more targets to build
# (the tests that ./test.sh runs under qemu).
. "$(dirname "$0")/common.sh"
install_packages "${ARM64_PACKAGES[@]}"

ARM64_BUILD=${ARM64_BUILD:-$ROOT/build-arm64}
# The toolkit's and INDI's development packages cannot be installed for two
# architectures at once, so the arm64 ones are unpacked into a folder of their own.
cached_sysroot arm64 "${ARM64_SYSROOT_PACKAGES[@]}" -- "${ARM64_SYSROOT_ALONE[@]}"

cmake -S "$ROOT" -B "$ARM64_BUILD" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/aarch64-linux-gnu.cmake" -DWXORVALIS_SYSROOT="$SYSROOT" \
  -DWXORVALIS_WINDOW=OFF -DWXORVALIS_BENCH=OFF "$@" >/dev/null
read -ra more_targets <<<"${ARM64_TARGETS:-}"
cmake --build "$ARM64_BUILD" -j"$JOBS" --target wxorvalisd wxorvalis-report wxorvalis-guide "${more_targets[@]}"

# dpkg-shlibdeps reads the arm64 libraries' packages and symbols from the sysroot's own
# dpkg database.
(cd "$ARM64_BUILD" && DPKG_ADMINDIR=$SYSROOT/var/lib/dpkg DEB_HOST_ARCH=arm64 \
  cpack -G DEB -B "$ARM64_BUILD/cpack" >cpack.log 2>&1) || { cat "$ARM64_BUILD/cpack.log" >&2; exit 1; }
mv "$ARM64_BUILD"/cpack/*.deb "$ARM64_BUILD/"
ls "$ARM64_BUILD"/*_arm64.deb
