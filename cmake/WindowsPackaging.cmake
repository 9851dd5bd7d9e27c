# The Windows packages, made by `cmake --build <dir> --target windows_package` into the build folder:
#   software-loader-<version>-setup.exe        the setup program (NSIS; per machine or per user)
#   software-loader-<version>-windows-x64.zip  the same files, to run from any folder
# Both hold the programs (the window when it is built), their manuals as text, README.txt and
# LICENSE.txt, staged first in windows-package/software-loader-<version>/. One list of those
# files makes the .zip, the setup program's install section and its uninstaller's.
# scripts/windows/check-windows-package builds and checks them (under Wine).
include(${CMAKE_CURRENT_LIST_DIR}/ManPages.cmake)
find_program(SL_MAKENSIS makensis)
find_program(SL_ZIP zip)
find_program(SL_GROFF groff)
if(NOT SL_MAKENSIS OR NOT SL_ZIP OR NOT SL_GROFF OR NOT SL_SCDOC)
  message(WARNING "No Windows packages: they need makensis, zip, groff and scdoc "
                  "(apt-get install nsis zip groff-base scdoc)")
  return()
endif()

set(SL_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")
set(SL_WINDOWS_TEXT "${CMAKE_CURRENT_LIST_DIR}/WindowsText.cmake")
set(SL_PACKAGE_NAME software-loader-${PROJECT_VERSION})
set(SL_PACKAGE_DIR "${PROJECT_BINARY_DIR}/windows-package")
set(SL_STAGE "${SL_PACKAGE_DIR}/${SL_PACKAGE_NAME}")
set(SL_SETUP_EXE "${PROJECT_BINARY_DIR}/${SL_PACKAGE_NAME}-setup.exe")
set(SL_PORTABLE_ZIP "${PROJECT_BINARY_DIR}/${SL_PACKAGE_NAME}-windows-x64.zip")
file(STRINGS "${SL_PACKAGING_DIR}/copyright" SL_COPYRIGHT REGEX "^Copyright: " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright: " "Copyright " SL_COPYRIGHT "${SL_COPYRIGHT}")

# The programs, each with its manual of the same name.
set(SL_PACKAGE_PROGRAMS software-loader-cli)
set(SL_PACKAGE_WITH_WINDOW 0)
set(SL_README_PROGRAMS "  software-loader-cli.exe  the command-line tool, for scripts and factory benches")
if(TARGET software-loader)
  list(PREPEND SL_PACKAGE_PROGRAMS software-loader)
  set(SL_PACKAGE_WITH_WINDOW 1)
  string(PREPEND SL_README_PROGRAMS "  software-loader.exe      the desktop program (the window)\n")
endif()

# --- staging: each file made in the stage by its own rule ----------------------------
set(SL_PACKAGE_FILES "")     # paths in the stage, as the packages hold them
set(SL_STAGED_FILES "")      # the same, absolute, for the rules that pack them
macro(sl_stage_file relative)
  list(APPEND SL_PACKAGE_FILES "${relative}")
  list(APPEND SL_STAGED_FILES "${SL_STAGE}/${relative}")
endmacro()

foreach(program ${SL_PACKAGE_PROGRAMS})
  add_custom_command(
    OUTPUT "${SL_STAGE}/${program}.exe"
    COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:${program}>" "${SL_STAGE}/${program}.exe"
    COMMAND ${CMAKE_STRIP} "${SL_STAGE}/${program}.exe"
    DEPENDS ${program}
    COMMENT "Staging ${program}.exe for the Windows packages")
  sl_stage_file(${program}.exe)
endforeach()

configure_file("${SL_PACKAGING_DIR}/windows/README.txt.in" "${SL_STAGE}/README.txt" @ONLY NEWLINE_STYLE CRLF)
sl_stage_file(README.txt)
add_custom_command(
  OUTPUT "${SL_STAGE}/LICENSE.txt"
  COMMAND ${CMAKE_COMMAND} -DIN=${SL_PACKAGING_DIR}/copyright -DOUT=${SL_STAGE}/LICENSE.txt -P ${SL_WINDOWS_TEXT}
  DEPENDS "${SL_PACKAGING_DIR}/copyright" ${SL_WINDOWS_TEXT}
  COMMENT "Making LICENSE.txt for the Windows packages")
sl_stage_file(LICENSE.txt)

foreach(page ${SL_PACKAGE_PROGRAMS})
  sl_man_page(${page} roff)
  add_custom_command(
    OUTPUT "${SL_STAGE}/manuals/${page}.txt"
    COMMAND ${CMAKE_COMMAND} -DGROFF=${SL_GROFF} -DIN=${roff} -DOUT=${SL_STAGE}/manuals/${page}.txt
            -P ${SL_WINDOWS_TEXT}
    DEPENDS "${roff}" ${SL_WINDOWS_TEXT}
    COMMENT "Making the Windows text manual ${page}.txt")
  sl_stage_file(manuals/${page}.txt)
endforeach()

# --- the portable .zip: the stage's folder, with only the files listed ---------------
set(SL_ZIP_ENTRIES "")
foreach(relative ${SL_PACKAGE_FILES})
  list(APPEND SL_ZIP_ENTRIES "${SL_PACKAGE_NAME}/${relative}")
endforeach()
add_custom_command(
  OUTPUT "${SL_PORTABLE_ZIP}"
  COMMAND ${CMAKE_COMMAND} -E rm -f "${SL_PORTABLE_ZIP}"
  COMMAND ${SL_ZIP} -q -X -9 "${SL_PORTABLE_ZIP}" ${SL_ZIP_ENTRIES}
  WORKING_DIRECTORY "${SL_PACKAGE_DIR}"
  DEPENDS ${SL_STAGED_FILES}
  COMMENT "Making ${SL_PACKAGE_NAME}-windows-x64.zip")

# --- the setup program: its script's file lines come from the same list ------------
set(SL_NSIS_INSTALL_FILES "")
set(SL_NSIS_REMOVE_FILES "")
set(SL_NSIS_REMOVE_FOLDERS "")
set(folder "")
foreach(relative ${SL_PACKAGE_FILES})
  get_filename_component(dir "${relative}" DIRECTORY)
  string(REPLACE "/" "\\" windows_relative "${relative}")
  if(NOT dir STREQUAL folder)  # the list holds each folder's files together, the top folder's first
    string(REPLACE "/" "\\" windows_dir "${dir}")
    string(APPEND SL_NSIS_INSTALL_FILES "  SetOutPath \"$INSTDIR\\${windows_dir}\"\n")
    string(PREPEND SL_NSIS_REMOVE_FOLDERS "  RMDir \"$INSTDIR\\${windows_dir}\"\n")  # inner folders first
    set(folder "${dir}")
  endif()
  string(APPEND SL_NSIS_INSTALL_FILES "  File \"${SL_STAGE}/${relative}\"\n")
  string(APPEND SL_NSIS_REMOVE_FILES "  Delete \"$INSTDIR\\${windows_relative}\"\n")
endforeach()
string(APPEND SL_NSIS_REMOVE_FILES "${SL_NSIS_REMOVE_FOLDERS}")
set(SL_NSIS_MANUAL_SHORTCUTS "")
set(SL_NSIS_REMOVE_SHORTCUTS "")
foreach(page ${SL_PACKAGE_PROGRAMS})
  set(link "$SMPROGRAMS\\\${PRODUCT}\\${page} manual.lnk")
  string(APPEND SL_NSIS_MANUAL_SHORTCUTS "  CreateShortcut \"${link}\" \"$INSTDIR\\manuals\\${page}.txt\"\n")
  string(APPEND SL_NSIS_REMOVE_SHORTCUTS "  Delete \"${link}\"\n")
endforeach()

set(SL_NSIS_SCRIPT "${SL_PACKAGE_DIR}/software-loader.nsi")
configure_file("${SL_PACKAGING_DIR}/windows/software-loader.nsi.in" "${SL_NSIS_SCRIPT}" @ONLY)
add_custom_command(
  OUTPUT "${SL_SETUP_EXE}"
  COMMAND ${SL_MAKENSIS} -V2 -INPUTCHARSET UTF8 "${SL_NSIS_SCRIPT}"
  DEPENDS "${SL_NSIS_SCRIPT}" ${SL_STAGED_FILES}
  COMMENT "Making ${SL_PACKAGE_NAME}-setup.exe")

add_custom_target(windows_package DEPENDS "${SL_SETUP_EXE}" "${SL_PORTABLE_ZIP}")

# What scripts/windows/check-windows-package checks the packages against.
file(GENERATE OUTPUT "${SL_PACKAGE_DIR}/package.env" CONTENT
"SL_VERSION='${PROJECT_VERSION}'
SL_PRODUCT_NAME='${SL_PRODUCT_NAME}'
SL_SETUP_EXE='${SL_SETUP_EXE}'
SL_PORTABLE_ZIP='${SL_PORTABLE_ZIP}'
SL_PACKAGE_NAME='${SL_PACKAGE_NAME}'
SL_PACKAGE_PROGRAMS='${SL_PACKAGE_PROGRAMS}'
SL_PACKAGE_FILES='${SL_PACKAGE_FILES}'
")
