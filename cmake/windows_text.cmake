# Writes a text file for Windows users, with CRLF line ends (older Notepad
# shows a file of LF line ends as one line):
#   cmake -DINPUT=file -DOUTPUT=file.txt [-DGROFF=groff] -P windows_text.cmake
#   cmake -DINPUT=template -DOUTPUT=README.txt -DMANUAL=MANUAL.txt
#         -DREADME=README.md -DVERSION=x.y.z -P windows_text.cmake
# With GROFF, INPUT is a manual page, rendered as plain ASCII text first.
# With MANUAL, INPUT is the template of the Windows README: each
# "@MANUAL:SECTION@" in it becomes that section of the rendered manual
# (heading and text), "@README:INTRO@" the first paragraph of README.md,
# indented as the manual's text is, and "@VERSION@" the version. So the
# texts they share are written once.
cmake_minimum_required(VERSION 3.16)

if(GROFF)
    # grotty's legacy output (-c) with bold, overstrike and underline all
    # suppressed (-b -o -u) is plain text, without escape sequences; words
    # are not hyphenated (HY=0), as they would be in no other Windows text.
    execute_process(COMMAND ${GROFF} -man -Tascii -P-c -P-b -P-o -P-u -rHY=0 ${INPUT}
                    OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE result)
    if(NOT result EQUAL 0 OR NOT errors STREQUAL "")
        message(FATAL_ERROR "groff could not render ${INPUT}: ${errors}")
    endif()
else()
    file(READ ${INPUT} text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")

# The section of the rendered manual whose heading is `name`: the heading
# line, then every line that is empty or indented, up to the next heading
# (or the page's footer), without the empty lines at its end.
function(manual_section manual name result)
    string(FIND "${manual}" "\n${name}\n" start)
    if(start EQUAL -1)
        message(FATAL_ERROR "the manual has no section ${name}")
    endif()
    math(EXPR start "${start} + 1")
    string(SUBSTRING "${manual}" ${start} -1 rest)
    string(LENGTH "${name}\n" heading_length)
    string(SUBSTRING "${rest}" ${heading_length} -1 rest)
    string(REGEX MATCH "^(\n|[ ][^\n]*\n)*" body "${rest}")
    string(REGEX REPLACE "\n+$" "\n" body "${body}")
    set(${result} "${name}\n${body}" PARENT_SCOPE)
endfunction()

# `text` filled into lines of at most `width` characters, each after
# `indent`; words are runs of characters other than spaces and line ends.
function(wrapped text indent width result)
    # Words are kept in a CMake list, which a ";" would split.
    string(REPLACE ";" "@semicolon@" text "${text}")
    string(REGEX MATCHALL "[^ \n]+" words "${text}")
    set(filled "")
    set(line "")
    foreach(word IN LISTS words)
        string(LENGTH "${line} ${word}" length)
        if(line STREQUAL "")
            set(line "${word}")
        elseif(length GREATER width)
            string(APPEND filled "${indent}${line}\n")
            set(line "${word}")
        else()
            string(APPEND line " ${word}")
        endif()
    endforeach()
    if(NOT line STREQUAL "")
        string(APPEND filled "${indent}${line}\n")
    endif()
    string(REPLACE "@semicolon@" ";" filled "${filled}")
    set(${result} "${filled}" PARENT_SCOPE)
endfunction()

if(MANUAL)
    file(READ ${MANUAL} manual)
    string(REPLACE "\r\n" "\n" manual "${manual}")
    string(REGEX MATCHALL "@MANUAL:[A-Z ]+@" placeholders "${text}")
    foreach(placeholder IN LISTS placeholders)
        string(REGEX REPLACE "^@MANUAL:(.*)@$" "\\1" name "${placeholder}")
        manual_section("${manual}" "${name}" section)
        string(REPLACE "${placeholder}\n" "${section}" text "${text}")
    endforeach()

    # README.md's first paragraph: the lines after its title, up to the
    # first empty line.
    file(READ ${README} readme)
    string(REGEX MATCH "^# [^\n]*\n\n([^\n]+\n)+" intro "${readme}")
    string(REGEX REPLACE "^# [^\n]*\n\n" "" intro "${intro}")
    string(REPLACE "`" "" intro "${intro}")
    wrapped("${intro}" "       " 71 intro)
    string(REPLACE "@README:INTRO@\n" "${intro}" text "${text}")
    string(REPLACE "@VERSION@" "${VERSION}" text "${text}")
    if(text MATCHES "@(MANUAL|README):")
        message(FATAL_ERROR "${INPUT} holds a placeholder that was not filled")
    endif()
endif()

string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
