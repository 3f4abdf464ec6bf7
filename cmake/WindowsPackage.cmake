# The zip for Windows users, unveq-VERSION-win64.zip, in one folder of the
# same name: the programs (unveq.exe and veqpack.exe, each with an icon of
# its own and version information), README.txt (the Windows README, made
# from doc/README.windows.txt.in with the parts it shares with unveq's
# manual and README.md taken from them), the manuals written for Windows
# (unveq-manual.txt and veqpack-manual.txt, from doc/*-manual.windows.txt),
# LICENSE.txt and sample.veq, the archive the README's first command uses.
# All text has CRLF line ends. Made by
#
#   cmake --build build-win --target package
#
# in the folder of the cross build (README, "Windows").
enable_language(RC)

# The authors, as the license's copyright line names them.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE copyright_line REGEX "^Copyright" LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright \\([cC]\\) [-0-9, ]+" "" program_authors "${copyright_line}")

# windows_program(TARGET DESCRIPTION): TARGET.exe goes into the zip, with its
# icon (doc/icon/TARGET.ico) and version information saying DESCRIPTION.
function(windows_program target description)
    set(program_name ${target})
    set(program_description ${description})
    set(program_copyright ${copyright_line})
    set(program_icon ${PROJECT_SOURCE_DIR}/doc/icon/${target}.ico)
    set(resources ${PROJECT_BINARY_DIR}/${target}.rc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/windows_program.rc.in ${resources} @ONLY)
    target_sources(${target} PRIVATE ${resources})
    set_property(SOURCE ${resources} APPEND PROPERTY OBJECT_DEPENDS ${program_icon})
    install(TARGETS ${target} RUNTIME DESTINATION .)
endfunction()

windows_program(unveq "${PROJECT_DESCRIPTION}")
windows_program(veqpack "packs a folder into a VEQ archive that reads back exactly")

set(windows_text_script ${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake)
set(windows_documents_dir ${PROJECT_BINARY_DIR}/windows-documents)

# windows_document(NAME SOURCE [README]): NAME in windows_documents_dir, from
# SOURCE; a README is a template filled from unveq's manual and README.md.
set(windows_documents)
function(windows_document name source)
    set(output ${windows_documents_dir}/${name})
    set(arguments -DVERSION=${PROJECT_VERSION})
    set(inputs ${source})
    if(ARGN STREQUAL "README")
        set(manual ${windows_documents_dir}/unveq-manual.txt)
        list(APPEND arguments -DMANUAL=${manual} -DREADME=${PROJECT_SOURCE_DIR}/README.md)
        list(APPEND inputs ${manual} ${PROJECT_SOURCE_DIR}/README.md)
    endif()
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${windows_documents_dir}
        COMMAND ${CMAKE_COMMAND} -DINPUT=${source} -DOUTPUT=${output} ${arguments}
                -P ${windows_text_script}
        DEPENDS ${inputs} ${windows_text_script}
        COMMENT "Writing ${name} for the Windows zip")
    set(windows_documents ${windows_documents} ${output} PARENT_SCOPE)
endfunction()

windows_document(unveq-manual.txt ${PROJECT_SOURCE_DIR}/doc/unveq-manual.windows.txt)
windows_document(veqpack-manual.txt ${PROJECT_SOURCE_DIR}/doc/veqpack-manual.windows.txt)
windows_document(README.txt ${PROJECT_SOURCE_DIR}/doc/README.windows.txt.in README)
windows_document(LICENSE.txt ${PROJECT_SOURCE_DIR}/LICENSE)
add_custom_target(windows_documents ALL DEPENDS ${windows_documents})

install(FILES ${windows_documents} ${PROJECT_SOURCE_DIR}/examples/sample.veq DESTINATION .)

set(CPACK_PACKAGE_NAME unveq)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list and extract the files of VEQ resource archives")
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME unveq-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
include(CPack)
