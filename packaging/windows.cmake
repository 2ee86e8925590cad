# The Windows programs as released: their version resources, the same bytes from every
# build, and the two release files (cpack: a portable zip and a per-user installer made
# by NSIS's makensis).

set(ORVALIS_PUBLISHER "The wxOrvalis developers")
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE ORVALIS_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)

# No build machine in the programs: the paths of the sources, the build and the toolkit
# (whose headers' asserts name their files) are mapped to fixed names, and the linker
# writes no time stamp.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=wxorvalis -ffile-prefix-map=${PROJECT_BINARY_DIR}=build
                    -ffile-prefix-map=${WXORVALIS_WX_PREFIX}=wx)
add_link_options(-Wl,--no-insert-timestamp)

# Product and file version, description, copyright and original name, as Explorer shows
# them in the file's properties.
function(orvalis_version_resource target description)
  set(ORVALIS_PROGRAM ${target})
  set(ORVALIS_DESCRIPTION ${description})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/versioninfo.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# What goes with the programs: the README as text and the licences of all that is linked
# into them, the toolkit's (kept with the toolkit's build) and MinGW-w64's runtime and GCC's
# libraries (as Debian ships their notices).
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . RENAME README.txt)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION licences RENAME wxOrvalis.txt)
install(FILES ${WXORVALIS_WX_PREFIX}/share/doc/wxWidgets/licence.txt DESTINATION licences RENAME wxWidgets.txt)
install(FILES ${WXORVALIS_WX_PREFIX}/share/doc/wxWidgets/lgpl.txt DESTINATION licences RENAME wxWidgets-LGPL.txt)
install(FILES /usr/share/doc/mingw-w64-x86-64-dev/copyright DESTINATION licences RENAME MinGW-w64-runtime.txt)
install(FILES /usr/share/doc/gcc-mingw-w64-base/copyright DESTINATION licences RENAME GCC-runtime-libraries.txt)

set(CPACK_PACKAGE_NAME wxOrvalis)
set(CPACK_PACKAGE_VENDOR ${ORVALIS_PUBLISHER})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME wxorvalis-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY wxOrvalis)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY wxOrvalis)
set(CPACK_GENERATOR ZIP NSIS)
# The installer's own script (packaging/windows/NSIS.template.in): installed for the user
# who runs it, with no administrator rights asked for.
set(CPACK_MODULE_PATH ${PROJECT_SOURCE_DIR}/packaging/windows)
set(CPACK_NSIS_PACKAGE_NAME "wxOrvalis ${PROJECT_VERSION}")
set(CPACK_NSIS_DISPLAY_NAME wxOrvalis)
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/windows/cpack-per-generator.cmake)
include(CPack)
