# Writes a text file for Windows users, with CRLF line ends (older Notepad
# shows a file of LF line ends as one line):
#   cmake -DINPUT=file -DOUTPUT=file.txt [-DVERSION=x.y.z] -P windows_text.cmake
#   cmake -DINPUT=template -DOUTPUT=README.txt -DMANUAL=unveq-manual.txt
#         -DREADME=README.md -DVERSION=x.y.z -P windows_text.cmake
# "@VERSION@" becomes the version. With MANUAL, INPUT is the template of the
# Windows README: each "@MANUAL:SECTION@" in it becomes that section of the
# manual (heading and text), and "@README:INTRO@" the first paragraph of
# README.md, indented as the manual's text is. So the texts they share are
# written once.
cmake_minimum_required(VERSION 3.16)

file(READ ${INPUT} text)
string(REPLACE "\r\n" "\n" text "${text}")

# The section of the manual whose heading is `name`: the heading line, then
# every line that is empty or indented, up to the next heading, without the
# empty lines at its end.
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
    if(text MATCHES "@(MANUAL|README):")
        message(FATAL_ERROR "${INPUT} holds a placeholder that was not filled")
    endif()
endif()

if(VERSION)
    string(REPLACE "@VERSION@" "${VERSION}" text "${text}")
endif()
if(text MATCHES "@VERSION@")
    message(FATAL_ERROR "${INPUT} names the version, and no VERSION was given")
endif()

string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
