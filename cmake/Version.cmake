# The program's version, in one generated header (sl_version.h) that platform/program_version.cpp
# reads: the project() version, plus the git revision when configured from a checkout.
set(SL_VERSION "${PROJECT_VERSION}")
set(SL_REVISION "")
if(EXISTS "${PROJECT_SOURCE_DIR}/.git")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(
      COMMAND "${GIT_EXECUTABLE}" describe --always --dirty
      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
      OUTPUT_VARIABLE SL_REVISION
      OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_QUIET)
  endif()
endif()
configure_file("${CMAKE_CURRENT_LIST_DIR}/sl_version.h.in" "${PROJECT_BINARY_DIR}/generated/sl_version.h" @ONLY)
