# cmake -DIN=... -DOUT=... [-DGROFF=...] -P WindowsText.cmake: writes IN as a Windows text file,
# OUT, with CR LF line ends (so every editor shows its lines). With GROFF, IN is a manual page
# in roff, typeset as plain text first: 78 columns, no hyphenation, no bold or underline. Its
# example devices are Linux's (/dev/ttyUSB0); the Windows text names COM ports instead
# (/dev/ttyUSBn becomes COMn+3), so a reader on Windows can type the examples as they are.
if(GROFF)
  file(READ "${IN}" roff)
  foreach(number RANGE 9)
    math(EXPR com "${number} + 3")
    string(REPLACE "/dev/ttyUSB${number}" "COM${com}" roff "${roff}")
  endforeach()
  set(windows_roff "${OUT}.roff")
  file(WRITE "${windows_roff}" "${roff}")
  execute_process(COMMAND "${GROFF}" -man -Tutf8 -P-cbu -rHY=0 -rLL=78n "${windows_roff}"
                  OUTPUT_VARIABLE text RESULT_VARIABLE result ERROR_VARIABLE errors)
  file(REMOVE "${windows_roff}")
  if(NOT result EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "groff failed on ${IN}: ${result} ${errors}")
  endif()
else()
  file(READ "${IN}" text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
