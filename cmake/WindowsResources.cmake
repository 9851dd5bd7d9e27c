# The Windows resources of the desktop program: its icon (made at build time from the
# program's PNG icon with ImageMagick, so there is one picture to keep), its manifest and its
# version information, compiled by windres into one object. Included by the top CMakeLists
# once wxWidgets is found; gives SL_WINDOWS_RESOURCES, the object to link (the program and
# its window tests, which load the icon the same way), made by the target windows_resources.
find_program(SL_CONVERT convert)
if(NOT SL_CONVERT)
  message(FATAL_ERROR "ImageMagick's convert makes the Windows icon: install the imagemagick package")
endif()

set(SL_RESOURCES_DIR ${PROJECT_BINARY_DIR}/windows-resources)
set(SL_ICO_FILE ${SL_RESOURCES_DIR}/software-loader.ico)
set(SL_MANIFEST_FILE ${SL_RESOURCES_DIR}/software_loader.manifest)
set(SL_RC_FILE ${SL_RESOURCES_DIR}/software_loader.rc)
set(SL_WINDOWS_RESOURCES ${SL_RESOURCES_DIR}/software_loader_rc.o)
configure_file(${PROJECT_SOURCE_DIR}/src/app/software_loader.manifest.in ${SL_MANIFEST_FILE} @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/src/app/software_loader.rc.in ${SL_RC_FILE} @ONLY)

# The sizes of the title bar and the taskbar at 100 % and 150 %, and Explorer's.
add_custom_command(
  OUTPUT ${SL_ICO_FILE}
  COMMAND ${SL_CONVERT} ${PROJECT_SOURCE_DIR}/packaging/software-loader.png -define icon:auto-resize=48,32,24,16
          ${SL_ICO_FILE}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/software-loader.png
  COMMENT "Making the Windows icon software-loader.ico")
# The toolkit's own resources (wx/msw/wx.rc) are found through its include folders.
add_custom_command(
  OUTPUT ${SL_WINDOWS_RESOURCES}
  COMMAND ${CMAKE_RC_COMPILER} "-I$<JOIN:${wxWidgets_INCLUDE_DIRS};${PROJECT_SOURCE_DIR}/src,;-I>"
          "-D$<JOIN:${wxWidgets_DEFINITIONS},;-D>" -O coff -i ${SL_RC_FILE} -o ${SL_WINDOWS_RESOURCES}
  DEPENDS ${SL_RC_FILE} ${SL_ICO_FILE} ${SL_MANIFEST_FILE} ${PROJECT_SOURCE_DIR}/src/gui/app_icon_resource.h
  COMMAND_EXPAND_LISTS
  COMMENT "Compiling the Windows resources")
add_custom_target(windows_resources DEPENDS ${SL_WINDOWS_RESOURCES})
set_source_files_properties(${SL_WINDOWS_RESOURCES} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
