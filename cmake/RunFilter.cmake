# cmake -DPROGRAM=... -DARGS=... -DIN=... -DOUT=... -P RunFilter.cmake: runs PROGRAM ARGS with
# IN as its input and OUT as its output (scdoc and gzip read and write standard streams).
separate_arguments(args UNIX_COMMAND "${ARGS}")
execute_process(COMMAND "${PROGRAM}" ${args} INPUT_FILE "${IN}" OUTPUT_FILE "${OUT}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "${PROGRAM} failed on ${IN}: ${result}")
endif()
