# The zip for Windows users, unveq-VERSION-win64.zip: unveq.exe, veqpack.exe, README.txt,
# LICENSE.txt and MANUAL.txt (the manual page as plain text), all text with
# CRLF line ends, in one folder of the same name. Made by
#
#   cmake --build build-win --target package
#
# in the folder of the cross build (README, "Windows"). The manual needs
# groff on the build machine (Debian: groff-base).
configure_file(${PROJECT_SOURCE_DIR}/doc/unveq.1.in ${PROJECT_BINARY_DIR}/unveq.1 @ONLY)

set(windows_text_script ${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake)
set(windows_documents_dir ${PROJECT_BINARY_DIR}/windows-documents)
find_program(UNVEQ_GROFF groff)
if(NOT UNVEQ_GROFF)
    message(FATAL_ERROR "groff is needed for the manual in the Windows zip "
                        "(on Debian: apt-get install groff-base)")
endif()

# windows_document(NAME SOURCE [MANUAL]): NAME in windows_documents_dir,
# from SOURCE; a MANUAL is rendered by groff first.
set(windows_documents)
function(windows_document name source)
    set(output ${windows_documents_dir}/${name})
    set(groff_argument)
    if(ARGN STREQUAL "MANUAL")
        set(groff_argument -DGROFF=${UNVEQ_GROFF})
    endif()
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${windows_documents_dir}
        COMMAND ${CMAKE_COMMAND} -DINPUT=${source} -DOUTPUT=${output} ${groff_argument}
                -P ${windows_text_script}
        DEPENDS ${source} ${windows_text_script}
        COMMENT "Writing ${name} for the Windows zip")
    set(windows_documents ${windows_documents} ${output} PARENT_SCOPE)
endfunction()

windows_document(README.txt ${PROJECT_SOURCE_DIR}/README.md)
windows_document(LICENSE.txt ${PROJECT_SOURCE_DIR}/LICENSE)
windows_document(MANUAL.txt ${PROJECT_BINARY_DIR}/unveq.1 MANUAL)
add_custom_target(windows_documents ALL DEPENDS ${windows_documents})

install(TARGETS unveq veqpack RUNTIME DESTINATION .)
install(FILES ${windows_documents} DESTINATION .)

set(CPACK_PACKAGE_NAME unveq)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list and extract the files of VEQ resource archives")
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME unveq-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
include(CPack)
