# Desktop integration, man pages and the Debian packages (cpack -G DEB): one package per
# program, built from components of this one tree. The window's package (wxorvalis)
# holds the desktop's files; the headless server's (wxorvalisd) pulls in no display
# library; the INDI driver's (indi-wxorvalis) is apart, since INDI's driver library brings
# cairo and X11; the guide client's (wxorvalis-guide) not even the toolkit.
# Included at the end of the top-level CMakeLists.txt, after every install(TARGETS).
include(GNUInstallDirs)

set(WXORVALIS_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(WXORVALIS_STAGE ${PROJECT_BINARY_DIR}/packaging)
set(WXORVALIS_PACKAGES wxorvalisd indi-wxorvalis wxorvalis-guide)
if(WXORVALIS_WINDOW)
  list(PREPEND WXORVALIS_PACKAGES wxorvalis)
endif()
# The software centres' name of the window program, and where its pictures are.
set(WXORVALIS_APP_ID example.c_seed_bdf4294e.wxorvalis)
set(WXORVALIS_HOMEPAGE https://wxorvalis.c-seed-bdf4294e.example)
find_program(GZIP_EXECUTABLE gzip)
if(NOT GZIP_EXECUTABLE)
  message(FATAL_ERROR "gzip is needed for the man pages and the changelog")
endif()

# The PNG icons come out of the same renderer as the XPM pictures compiled into the
# program, so they are rebuilt whenever the renderer changes instead of being a second
# committed copy that can fall behind.
set(icon_pngs ${WXORVALIS_STAGE}/icons/wxorvalis-16.png ${WXORVALIS_STAGE}/icons/wxorvalis-64.png)
add_custom_command(OUTPUT ${icon_pngs}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/images/make_images.py --png ${WXORVALIS_STAGE}/icons
  DEPENDS ${PROJECT_SOURCE_DIR}/images/make_images.py
  COMMENT "Rendering the desktop icons"
  VERBATIM)

# The software centres' metadata, its releases read from the changelog so that the two
# cannot disagree.
set(metainfo ${WXORVALIS_STAGE}/${WXORVALIS_APP_ID}.metainfo.xml)
add_custom_command(OUTPUT ${metainfo}
  COMMAND ${Python3_EXECUTABLE} ${WXORVALIS_PACKAGING_DIR}/releases.py ${WXORVALIS_PACKAGING_DIR}/changelog
          ${WXORVALIS_PACKAGING_DIR}/wxorvalis.metainfo.xml.in ${metainfo}
          WXORVALIS_APP_ID=${WXORVALIS_APP_ID} WXORVALIS_HOMEPAGE=${WXORVALIS_HOMEPAGE} ORVALIS_GUIDE_PORT=${ORVALIS_GUIDE_PORT}
  DEPENDS ${WXORVALIS_PACKAGING_DIR}/releases.py ${WXORVALIS_PACKAGING_DIR}/changelog
          ${WXORVALIS_PACKAGING_DIR}/wxorvalis.metainfo.xml.in
  VERBATIM)

# Debian wants man pages, changelogs and larger documents compressed; -n keeps the name
# and time out of the archive so that two builds give the same bytes. Every man reader
# takes .gz. Each page goes with its program's package; the frame's with the server's,
# which a headless box may have alone.
set(WXORVALIS_MAN_PAGES wxorvalisd.1 wxorvalis-report.1 indi_wxorvalis.1 wxorvalis-guide.1 wxorvalis-frame.5)
set(wxorvalisd.1_package wxorvalisd)
set(wxorvalis-report.1_package wxorvalisd)
set(indi_wxorvalis.1_package indi-wxorvalis)
set(wxorvalis-guide.1_package wxorvalis-guide)
set(wxorvalis-frame.5_package wxorvalisd)
if(WXORVALIS_WINDOW)
  list(PREPEND WXORVALIS_MAN_PAGES wxorvalis.1)
  set(wxorvalis.1_package wxorvalis)
endif()
set(gzipped)
foreach(page ${WXORVALIS_MAN_PAGES})
  configure_file(${WXORVALIS_PACKAGING_DIR}/${page}.in ${WXORVALIS_STAGE}/${page} @ONLY)
  list(APPEND gzipped ${WXORVALIS_STAGE}/${page})
endforeach()
configure_file(${WXORVALIS_PACKAGING_DIR}/wxorvalisd.service.in ${WXORVALIS_STAGE}/wxorvalisd.service @ONLY)
configure_file(${WXORVALIS_PACKAGING_DIR}/changelog ${WXORVALIS_STAGE}/changelog COPYONLY)
configure_file(${PROJECT_SOURCE_DIR}/README.md ${WXORVALIS_STAGE}/README.md COPYONLY)
list(APPEND gzipped ${WXORVALIS_STAGE}/changelog ${WXORVALIS_STAGE}/README.md)
set(gzip_outputs)
foreach(file ${gzipped})
  add_custom_command(OUTPUT ${file}.gz
    COMMAND ${GZIP_EXECUTABLE} -9nkf ${file}
    DEPENDS ${file}
    VERBATIM)
  list(APPEND gzip_outputs ${file}.gz)
endforeach()
if(WXORVALIS_WINDOW)
  list(APPEND gzip_outputs ${icon_pngs} ${metainfo})
endif()
add_custom_target(wxorvalis_desktop_files ALL DEPENDS ${gzip_outputs})

# The copyright file in Debian's machine-readable form, made from LICENSE so that the
# two cannot disagree: its copyright line, and the rest as the indented licence text.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
set(WXORVALIS_LICENSE_TEXT "")
set(WXORVALIS_COPYRIGHT "")
foreach(line IN LISTS license_lines)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(WXORVALIS_COPYRIGHT ${CMAKE_MATCH_1})
  elseif(WXORVALIS_COPYRIGHT STREQUAL "")
    # The licence's title, above the copyright line.
  elseif(line STREQUAL "")
    string(APPEND WXORVALIS_LICENSE_TEXT " .\n")
  else()
    string(APPEND WXORVALIS_LICENSE_TEXT " ${line}\n")
  endif()
endforeach()
string(REGEX REPLACE "^ \\.\n" "" WXORVALIS_LICENSE_TEXT "${WXORVALIS_LICENSE_TEXT}")
string(REGEX REPLACE "\n$" "" WXORVALIS_LICENSE_TEXT "${WXORVALIS_LICENSE_TEXT}")
if(WXORVALIS_COPYRIGHT STREQUAL "")
  message(FATAL_ERROR "LICENSE has no 'Copyright (c) ...' line")
endif()
configure_file(${WXORVALIS_PACKAGING_DIR}/copyright.in ${WXORVALIS_STAGE}/copyright @ONLY)

if(WXORVALIS_WINDOW)
  install(FILES ${WXORVALIS_PACKAGING_DIR}/wxorvalis.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
    COMPONENT wxorvalis)
  install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT wxorvalis)
  foreach(size 16 64)
    install(FILES ${WXORVALIS_STAGE}/icons/wxorvalis-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
      RENAME wxorvalis.png COMPONENT wxorvalis)
  endforeach()
  # The README's pictures and pages go beside it, where its links point.
  install(FILES ${WXORVALIS_STAGE}/README.md.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/wxorvalis COMPONENT wxorvalis)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/wxorvalis/docs
    COMPONENT wxorvalis FILES_MATCHING PATTERN "*.png" PATTERN "*.md")
endif()
foreach(page ${WXORVALIS_MAN_PAGES})
  string(REGEX MATCH "[0-9]$" section ${page})
  install(FILES ${WXORVALIS_STAGE}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
    COMPONENT ${${page}_package})
endforeach()
# Installed, not enabled: the package has no maintainer script that would enable or start it.
# Debian bookworm keeps units under /lib, outside the install prefix.
install(FILES ${WXORVALIS_STAGE}/wxorvalisd.service ${WXORVALIS_PACKAGING_DIR}/wxorvalisd@.service
  DESTINATION /lib/systemd/system COMPONENT wxorvalisd)
# Examples, not files under /etc: an instance's options and a record's rotation are the
# administrator's to put in place.
install(FILES ${WXORVALIS_PACKAGING_DIR}/wxorvalisd.conf.example ${WXORVALIS_PACKAGING_DIR}/wxorvalisd.logrotate
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/wxorvalisd/examples COMPONENT wxorvalisd)
# A native package: the one changelog is both upstream's and Debian's, in every package.
foreach(package ${WXORVALIS_PACKAGES})
  install(FILES ${WXORVALIS_STAGE}/copyright ${WXORVALIS_STAGE}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${package})
endforeach()

set(CPACK_PACKAGE_NAME wxorvalis)
set(CPACK_PACKAGE_VENDOR "The wxOrvalis developers")
set(CPACK_PACKAGE_CONTACT "wxOrvalis maintainers <maintainers@users.noreply.c-seed-bdf4294e.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_WXORVALIS_DESCRIPTION "guide-command server for telescope auto-guiding, with a window
wxOrvalis listens on TCP port ${ORVALIS_GUIDE_PORT} for guide pulse commands from an
auto-guiding program and carries each pulse out on four on-screen outputs,
RA+, RA-, DE+ and DE-, drawn as a direction pad. Every pulse is shown while
it runs and written to a log, one axis after the other or both at once.
It is meant for people who write or test guiding software and want a guide
port they can watch.

The same server without a window is in the package wxorvalisd, the
command-line client that sends guide pulses in wxorvalis-guide.")
set(CPACK_DEBIAN_WXORVALISD_DESCRIPTION "headless guide-command server for telescope auto-guiding
wxorvalisd is the wxOrvalis guide-command server without a window, for
headless machines at the telescope and CI: it takes guide pulse commands
from an auto-guiding program on TCP port ${ORVALIS_GUIDE_PORT}, logs each pulse with a time
stamp and records every frame it takes in as JSON Lines. With --indi it
drives a real mount instead, through INDI's client library, turning each
pulse into a timed guide command, and with --http it serves a live page of
the pulses. wxorvalis-report makes a whole record into one HTML page that
opens offline: the night's summary, the outputs' timeline, the pulses'
timing and the guider's corrections. It needs no display and no desktop
libraries.

Its systemd units are installed but not enabled.")
set(CPACK_DEBIAN_INDI-WXORVALIS_DESCRIPTION "INDI driver in front of the wxOrvalis guide-command server
indi_wxorvalis puts a wxOrvalis server (the window wxorvalis or the
headless wxorvalisd) behind INDI's guider interface, so that any INDI
guiding program can send it timed guide pulses; its entry in INDI's
driver lists lets INDI's device managers start it.")
set(CPACK_DEBIAN_WXORVALISD_PACKAGE_SUGGESTS "indi-wxorvalis")
set(CPACK_DEBIAN_WXORVALIS-GUIDE_DESCRIPTION "command-line client for the wxOrvalis guide-command server
wxorvalis-guide sends guide pulses to a wxOrvalis server (the window
wxorvalis or the headless wxorvalisd) over TCP, one frame from the command
line, repeated frames, or a frame for each line of standard input, and
malformed input on purpose, for testing what a guide port does with it.")
set(CPACK_DEBIAN_WXORVALIS_PACKAGE_RECOMMENDS "wxorvalisd, wxorvalis-guide")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${WXORVALIS_PACKAGES})
foreach(package ${WXORVALIS_PACKAGES})
  string(TOUPPER ${package} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${upper}_FILE_NAME DEB-DEFAULT)
endforeach()
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Each package's dependencies from what its programs link, by dpkg-shlibdeps; for a cross
# build it reads the target's libraries from the sysroot's own dpkg database (see
# scripts/build-arm64.sh), and the architecture is the target's.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
if(CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${WXORVALIS_DEB_ARCH})
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_SYSROOT}/lib/${CMAKE_LIBRARY_ARCHITECTURE} ${CMAKE_SYSROOT}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
endif()
# The installed tree is owned by root whoever builds it.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

if(WXORVALIS_TESTS AND WXORVALIS_WINDOW)
  # Builds the .debs from this tree, unpacks them and checks them the way a desktop, a
  # software centre and Debian's tools will see them. It needs neither a display nor the
  # guide port; its scratch directory is its own, so it runs beside anything. cpack first
  # makes the preinstall target, which is a no-op on the built tree that ctest runs on.
  add_test(NAME packaging.deb
    COMMAND bash ${WXORVALIS_PACKAGING_DIR}/check_package.sh ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR} ${PROJECT_BINARY_DIR}/packaging-test)
  set_tests_properties(packaging.deb PROPERTIES TIMEOUT 300 LABELS packaging)
endif()
