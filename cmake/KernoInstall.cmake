# What `cmake --install` puts in place and how `cpack -G DEB` packs it: the three programs, the
# desktop entry with its icon and AppStream data, man pages made from the programs' --help, and the
# bash completion of kerno.
include(GNUInstallDirs)

set(_dist ${PROJECT_SOURCE_DIR}/dist/linux)
set(KERNO_APP_ID org.kerno.KernoDevice)

install(TARGETS kerno kerno-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET kerno-device)
  install(TARGETS kerno-device RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${_dist}/${KERNO_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${_dist}/${KERNO_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  string(TIMESTAMP KERNO_RELEASE_DATE "%Y-%m-%d" UTC)
  configure_file(${_dist}/${KERNO_APP_ID}.metainfo.xml.in ${CMAKE_BINARY_DIR}/dist/${KERNO_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/dist/${KERNO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()
install(FILES ${_dist}/kerno.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME kerno)

# Man pages from the programs' own --help and --version, so they never drift from the programs.
find_program(HELP2MAN_EXECUTABLE help2man)
find_program(GZIP_EXECUTABLE gzip)
if(HELP2MAN_EXECUTABLE AND GZIP_EXECUTABLE)
  set(_pages)
  foreach(_prog kerno kerno-sim)
    if(_prog STREQUAL "kerno")
      set(_what "engineering tool for IP intercom sites, on the command line")
    else()
      set(_what "simulated IP intercom site behind a proxy, for tests and demonstrations")
    endif()
    set(_include)
    if(EXISTS ${_dist}/${_prog}.h2m)
      set(_include --include=${_dist}/${_prog}.h2m)
    endif()
    set(_page ${CMAKE_BINARY_DIR}/man/${_prog}.1)
    add_custom_command(OUTPUT ${_page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
              ${HELP2MAN_EXECUTABLE} --no-info --no-discard-stderr --name=${_what} ${_include} --output=${_page} $<TARGET_FILE:${_prog}>
      COMMAND ${GZIP_EXECUTABLE} -9nf ${_page}
      DEPENDS ${_prog} ${_dist}/kerno.h2m
      COMMENT "Man page of ${_prog}"
      VERBATIM)
    list(APPEND _pages ${_page}.gz)
  endforeach()
  add_custom_target(manpages ALL DEPENDS ${_pages})
  install(FILES ${_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "help2man or gzip not found: no man pages")
endif()

# `cmake --install` installs what was built; it does not build everything first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_PACKAGE_NAME kerno-device)
set(CPACK_PACKAGE_VENDOR "Kerno-Device developers")
set(CPACK_PACKAGE_CONTACT "Kerno-Device developers <kerno-device@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Engineering tool for IP intercom sites")
set(CPACK_PACKAGE_DESCRIPTION
    "Kerno-Device scans an IP intercom site through one proxy device, compares it with the design\n"
    "project, programs devices, pushes firmware, edits parameters and backs up configurations.\n"
    "The package holds the desktop application kerno-device, the command line kerno and the\n"
    "site simulator kerno-sim.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The library packages the programs link against, found by dpkg-shlibdeps (Qt, QtKeychain, libzip,
# libcurl, pugixml, readline, ...).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt only recommends its window-system plugins; without them the application cannot open a window.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The desktop's secret service keeps the remembered passwords' key; without one a key file is used.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-keyring | kwalletmanager")
include(CPack)
