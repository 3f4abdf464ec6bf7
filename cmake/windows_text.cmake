# Writes a text file for Windows users, with CRLF line ends (older Notepad
# shows a file of LF line ends as one line):
#   cmake -DINPUT=file -DOUTPUT=file.txt [-DGROFF=groff] -P windows_text.cmake
# With GROFF, INPUT is a manual page, rendered as plain ASCII text first.
if(GROFF)
    # grotty's legacy output (-c) with bold, overstrike and underline all
    # suppressed (-b -o -u) is plain text, without escape sequences.
    execute_process(COMMAND ${GROFF} -man -Tascii -P-c -P-b -P-o -P-u ${INPUT}
                    OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE result)
    if(NOT result EQUAL 0 OR NOT errors STREQUAL "")
        message(FATAL_ERROR "groff could not render ${INPUT}: ${errors}")
    endif()
else()
    file(READ ${INPUT} text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
