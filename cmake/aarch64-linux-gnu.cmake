# Cross-building for arm64 Linux (a 64-bit Raspberry Pi OS, any arm64 Debian) with
# Debian's cross compiler against a sysroot of Debian's own arm64 packages at
# WXORVALIS_SYSROOT (scripts/build-arm64.sh unpacks it). Programs built here run on this
# machine through qemu-user with that sysroot as their root for libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(WXORVALIS_DEB_ARCH arm64)

# The compiler checks run in projects of their own, which see only what is listed here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES WXORVALIS_SYSROOT)
set(CMAKE_SYSROOT ${WXORVALIS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the sysroot's .pc files and prefixes their paths with it, leaving out
# the sysroot's own include folder, which the compiler searches already: named again in
# front of the C++ library's headers it breaks their #include_next.
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${CMAKE_SYSROOT})
set(ENV{PKG_CONFIG_LIBDIR} ${CMAKE_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${CMAKE_SYSROOT}/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSTEM_INCLUDE_PATH} ${CMAKE_SYSROOT}/usr/include)
# The toolkit's own configuration script for arm64, told where its tree now lies.
set(wxWidgets_CONFIG_EXECUTABLE ${CMAKE_SYSROOT}/usr/lib/aarch64-linux-gnu/wx/config/gtk3-unicode-3.2)
set(wxWidgets_CONFIG_OPTIONS --prefix=${CMAKE_SYSROOT}/usr)

# ctest and the tests' discovery run the arm64 programs through the emulator.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-aarch64-static -L ${CMAKE_SYSROOT})
