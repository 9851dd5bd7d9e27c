# cmake -DIN=... -DOUT=... [-DGROFF=...] -P WindowsText.cmake: writes IN as a Windows text file,
# OUT, with CR LF line ends (so every editor shows its lines). With GROFF, IN is a manual page
# in roff, typeset as plain text first: 78 columns, no hyphenation, no bold or underline.
if(GROFF)
  execute_process(COMMAND "${GROFF}" -man -Tutf8 -P-cbu -rHY=0 -rLL=78n "${IN}"
                  OUTPUT_VARIABLE text RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "groff failed on ${IN}: ${result} ${errors}")
  endif()
else()
  file(READ "${IN}" text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
