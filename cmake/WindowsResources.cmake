# The Windows resources of the desktop program: its icon (made at build time from the
# program's PNG icon with ImageMagick, so there is one picture to keep), its manifest and its
# version information, compiled by windres into an object the executable links.
#   sl_add_windows_resources(TARGET)
find_program(SL_CONVERT convert)
if(NOT SL_CONVERT)
  message(FATAL_ERROR "ImageMagick's convert makes the Windows icon: install the imagemagick package")
endif()

function(sl_add_windows_resources target)
  set(out ${PROJECT_BINARY_DIR}/windows-resources)
  set(png ${PROJECT_SOURCE_DIR}/data/software-loader.png)
  set(SL_ICO_FILE ${out}/software-loader.ico)
  set(SL_MANIFEST_FILE ${out}/software_loader.manifest)
  set(rc ${out}/software_loader.rc)
  set(object ${out}/software_loader_rc.o)
  configure_file(${PROJECT_SOURCE_DIR}/app/software_loader.manifest.in ${SL_MANIFEST_FILE} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/app/software_loader.rc.in ${rc} @ONLY)

  # The sizes of the title bar and the taskbar at 100 % and 150 %, and Explorer's.
  add_custom_command(
    OUTPUT ${SL_ICO_FILE}
    COMMAND ${SL_CONVERT} ${png} -define icon:auto-resize=48,32,24,16 ${SL_ICO_FILE}
    DEPENDS ${png}
    COMMENT "Making the Windows icon software-loader.ico")
  # The toolkit's own resources (wx/msw/wx.rc) are found through its include folders.
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${CMAKE_RC_COMPILER} "-I$<JOIN:${wxWidgets_INCLUDE_DIRS};${PROJECT_SOURCE_DIR},;-I>"
            "-D$<JOIN:${wxWidgets_DEFINITIONS},;-D>" -O coff -i ${rc} -o ${object}
    DEPENDS ${rc} ${SL_ICO_FILE} ${SL_MANIFEST_FILE} ${PROJECT_SOURCE_DIR}/gui/app_icon_resource.h
    COMMAND_EXPAND_LISTS
    COMMENT "Compiling the Windows resources of ${target}")
  set_source_files_properties(${object} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
  target_sources(${target} PRIVATE ${object})
  # A window program: started from Explorer or the Start menu it opens no console.
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE TRUE)
endfunction()
