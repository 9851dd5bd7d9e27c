# What `cmake --install` puts beside the programs, and the Debian package CPack builds from
# it (`cmake --build <dir> --target package`). Paths are relative to the prefix (/usr in
# the package), so Debian's folders come out right.
include(GNUInstallDirs)

set(SL_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")
set(SL_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/software-loader")
find_program(SL_GZIP gzip REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/ManPages.cmake)

# --- manual pages: scdoc sources in docs/man/, roff made at build time -----
set(SL_MAN_PAGES software-loader-cli)
if(SL_BUILD_GUI)
  list(APPEND SL_MAN_PAGES software-loader)
endif()
if(SL_SCDOC)
  set(SL_MAN_FILES "")
  foreach(page ${SL_MAN_PAGES})
    # The plain page for `man -l` and the tests; the gzip'd one (no time stamp, -n) to install.
    sl_man_page(${page} roff)
    add_custom_command(
      OUTPUT "${roff}.gz"
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=${SL_GZIP} -DARGS=-9n -DIN=${roff} -DOUT=${roff}.gz -P ${SL_RUN_FILTER}
      DEPENDS "${roff}" ${SL_RUN_FILTER}
      COMMENT "Compressing the manual page ${page}(1)")
    list(APPEND SL_MAN_FILES "${roff}" "${roff}.gz")
    install(FILES "${roff}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${SL_MAN_FILES})
else()
  message(WARNING "scdoc not found: no manual pages (apt-get install scdoc)")
endif()

# --- desktop entry, icon, AppStream metadata ------------------------------
if(SL_BUILD_GUI)
  install(FILES "${SL_PACKAGING_DIR}/software-loader.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
  install(FILES "${PROJECT_SOURCE_DIR}/packaging/software-loader.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps")
  install(FILES "${SL_PACKAGING_DIR}/com.velmar.SoftwareLoader.metainfo.xml"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
endif()

# --- bash completion (Debian's on-demand folder: the file is named after the command) ----
install(FILES "${SL_PACKAGING_DIR}/software-loader-cli.bash"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" RENAME software-loader-cli)

# --- the demo package: what `--simulate` upgrades on a machine with no receiver ----------
if(TARGET demo_package)
  install(FILES "${PROJECT_BINARY_DIR}/demo.pck" DESTINATION "${CMAKE_INSTALL_DATADIR}/software-loader")
endif()

# --- documentation: copyright, changelog, and the udev rule users copy to /etc to enable ----
add_custom_command(
  OUTPUT "${PROJECT_BINARY_DIR}/changelog.gz"
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=${SL_GZIP} -DARGS=-9n -DIN=${SL_PACKAGING_DIR}/changelog
          -DOUT=${PROJECT_BINARY_DIR}/changelog.gz -P ${SL_RUN_FILTER}
  DEPENDS "${SL_PACKAGING_DIR}/changelog" ${SL_RUN_FILTER}
  COMMENT "Compressing the package changelog")
add_custom_target(package_changelog ALL DEPENDS "${PROJECT_BINARY_DIR}/changelog.gz")
install(FILES "${PROJECT_BINARY_DIR}/changelog.gz" DESTINATION "${SL_DOC_DIR}")
install(FILES "${SL_PACKAGING_DIR}/copyright" DESTINATION "${SL_DOC_DIR}")
install(FILES "${SL_PACKAGING_DIR}/70-software-loader-no-modemmanager.rules" DESTINATION "${SL_DOC_DIR}/examples")

# --- the Debian package ---------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME software-loader)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${SL_VENDOR} <software-loader@velmar.com>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "upgrade satellite receivers over serial ports")
set(CPACK_PACKAGE_DESCRIPTION
    "Software Loader upgrades digital satellite receivers (set-top boxes) over\n"
    "RS-232 and USB serial ports, many ports at once, reads program or factory data\n"
    "back out of them, and shows each receiver's console text.\n"
    "\n"
    "The package holds the desktop program, software-loader, and the command-line\n"
    "tool, software-loader-cli, for scripts and factory benches.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The command-line tool's completion needs bash-completion's loader; the tool works without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME "software-loader")  # overridden by DEB-DEFAULT for the .deb
include(CPack)
