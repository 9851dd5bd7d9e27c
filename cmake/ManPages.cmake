# The manual pages are written in scdoc (docs/man/PAGE.1.scd); the build turns each into roff,
# man/PAGE.1 in the build folder, for the Debian package and the Windows packages alike.
#   sl_man_page(PAGE ROFF_VAR)  adds the rule that makes PAGE's roff and sets ROFF_VAR to its path
# SL_SCDOC is empty when scdoc is missing: the callers then go without manuals.
find_program(SL_SCDOC scdoc)
set(SL_RUN_FILTER "${CMAKE_CURRENT_LIST_DIR}/RunFilter.cmake")

function(sl_man_page page roff_var)
  set(source "${PROJECT_SOURCE_DIR}/docs/man/${page}.1.scd")
  set(roff "${PROJECT_BINARY_DIR}/man/${page}.1")
  add_custom_command(
    OUTPUT "${roff}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/man"
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=${SL_SCDOC} -DIN=${source} -DOUT=${roff} -P ${SL_RUN_FILTER}
    DEPENDS "${source}" ${SL_RUN_FILTER}
    COMMENT "Making the manual page ${page}(1)")
  set(${roff_var} "${roff}" PARENT_SCOPE)
endfunction()
