# Desktop integration, man pages and the Debian package (cpack -G DEB).
# Included at the end of the top-level CMakeLists.txt, after every install(TARGETS).
include(GNUInstallDirs)

set(WXORVALIS_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(WXORVALIS_STAGE ${PROJECT_BINARY_DIR}/packaging)
set(WXORVALIS_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/wxorvalis)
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

# Debian wants man pages, changelogs and larger documents compressed; -n keeps the name
# and time out of the archive so that two builds give the same bytes. Every man reader
# takes .gz.
set(WXORVALIS_MAN_PAGES wxorvalis.1 wxorvalis-guide.1 wxorvalisd.1 indi_wxorvalis.1 wxorvalis-frame.5)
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
add_custom_target(wxorvalis_desktop_files ALL DEPENDS ${icon_pngs} ${gzip_outputs})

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

install(FILES ${WXORVALIS_PACKAGING_DIR}/wxorvalis.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 64)
  install(FILES ${WXORVALIS_STAGE}/icons/wxorvalis-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME wxorvalis.png)
endforeach()
foreach(page ${WXORVALIS_MAN_PAGES})
  string(REGEX MATCH "[0-9]$" section ${page})
  install(FILES ${WXORVALIS_STAGE}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
# Installed, not enabled: the package has no maintainer script that would enable or start it.
# Debian bookworm keeps units under /lib, outside the install prefix.
install(FILES ${WXORVALIS_STAGE}/wxorvalisd.service ${WXORVALIS_PACKAGING_DIR}/wxorvalisd@.service
  DESTINATION /lib/systemd/system)
# Examples, not files under /etc: an instance's options and a record's rotation are the
# administrator's to put in place.
install(FILES ${WXORVALIS_PACKAGING_DIR}/wxorvalisd.conf.example ${WXORVALIS_PACKAGING_DIR}/wxorvalisd.logrotate
  DESTINATION ${WXORVALIS_DOC_DIR}/examples)
# A native package: the one changelog is both upstream's and Debian's.
install(FILES ${WXORVALIS_STAGE}/copyright ${WXORVALIS_STAGE}/changelog.gz DESTINATION ${WXORVALIS_DOC_DIR})
# The README's pictures and pages go beside it, where its links point.
install(FILES ${WXORVALIS_STAGE}/README.md.gz DESTINATION ${WXORVALIS_DOC_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${WXORVALIS_DOC_DIR}/docs
  FILES_MATCHING PATTERN "*.png" PATTERN "*.md")

set(CPACK_PACKAGE_NAME wxorvalis)
set(CPACK_PACKAGE_VENDOR "The wxOrvalis developers")
set(CPACK_PACKAGE_CONTACT "wxOrvalis maintainers <maintainers@users.noreply.c-seed-bdf4294e.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "guide-command server for telescope auto-guiding")
set(CPACK_PACKAGE_DESCRIPTION "\
wxOrvalis listens on TCP port ${ORVALIS_GUIDE_PORT} for guide pulse commands from an
auto-guiding program and carries each pulse out on four on-screen outputs,
RA+, RA-, DE+ and DE-, drawn as a direction pad. Every pulse is shown while
it runs and written to a log, one axis after the other or both at once.
It is meant for people who write or test guiding software and want a guide
port they can watch.

The package also contains wxorvalis-guide, a command-line client that sends
guide pulses (or malformed input, on purpose) to the server, and wxorvalisd,
the same server without a window, for headless machines and CI: it logs each
pulse with a time stamp and records every frame it takes in as JSON Lines.
With --indi it drives a real mount instead, through INDI's client library,
turning each pulse into a timed guide command. indi_wxorvalis, an INDI
driver, puts the server behind INDI's guider interface, so that any INDI
guiding program can send it timed pulses.
Its systemd unit is installed but not enabled.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_PACKAGE_NAME wxorvalis)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# The installed tree is owned by root whoever builds it.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

if(WXORVALIS_TESTS)
  # Builds the .deb from this tree, unpacks it and checks it the way a desktop and
  # Debian's tools will see it. It needs neither a display nor the guide port; its
  # scratch directory is its own, so it runs beside anything. cpack first makes the
  # preinstall target, which is a no-op on the built tree that ctest runs on.
  add_test(NAME packaging.deb
    COMMAND bash ${WXORVALIS_PACKAGING_DIR}/check_package.sh ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR} ${PROJECT_BINARY_DIR}/packaging-test)
  set_tests_properties(packaging.deb PROPERTIES TIMEOUT 300 LABELS packaging)
endif()
