# The second pass of the end-to-end tests: against the Windows build of the
# tool, unveq.exe, run under Wine. UNVEQ_WINDOWS_BUILD names the build folder
# of unveq.exe (tests/run_all.sh makes it in build-win); when it is empty
# there is no second pass.
#
# Every end-to-end test binary is registered a second time with its cases
# named "wine.<case>" and labelled "wine"; run_tool then starts
# UNVEQ_TEST_TOOL through UNVEQ_TEST_LAUNCHER. Cases that depend on POSIX
# alone skip themselves in this pass and say why.
set(UNVEQ_WINDOWS_BUILD "" CACHE PATH
    "Build folder of unveq.exe, to run the end-to-end tests under Wine too (empty: not)")

if(UNVEQ_WINDOWS_BUILD)
    find_program(UNVEQ_WINE wine)
    if(NOT UNVEQ_WINE)
        message(FATAL_ERROR "UNVEQ_WINDOWS_BUILD needs Wine (on Debian: apt-get install wine wine64)")
    endif()
    set(UNVEQ_WINDOWS_TOOL ${UNVEQ_WINDOWS_BUILD}/unveq.exe)
    # A prefix of the tests' own, made once by the wine.session.start
    # fixture. No debug channels, so Wine's stderr stays the program's; no
    # Mono, Gecko or menu entries; no debugger started on a crash (winedbg
    # would wait, holding the test's pipes open until its time limit, where
    # without it the crash fails the test at once with Wine's message); and
    # a UTF-8 locale, so that Wine reads the arguments and the Linux file
    # names as UTF-8 (its ANSI code page is then Windows-1252).
    set(UNVEQ_WINE_ENVIRONMENT
        UNVEQ_TEST_TOOL=${UNVEQ_WINDOWS_TOOL}
        UNVEQ_TEST_PACKER=${UNVEQ_WINDOWS_BUILD}/veqpack.exe
        UNVEQ_TEST_LAUNCHER=${UNVEQ_WINE}
        WINEPREFIX=${PROJECT_BINARY_DIR}/wine-prefix
        WINEDEBUG=-all
        WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe,winedbg.exe=d
        LC_ALL=C.UTF-8)
endif()

# unveq_add_end_to_end_test(name source...): unveq_add_test, plus the Wine
# pass of the same binary.
function(unveq_add_end_to_end_test name)
    unveq_add_test(${name} ${ARGN})
    if(NOT UNVEQ_WINDOWS_BUILD)
        return()
    endif()
    gtest_discover_tests(${name} TEST_PREFIX wine. TEST_LIST ${name}_wine_tests
                         DISCOVERY_TIMEOUT 60)
    # gtest_discover_tests cannot pass a list-valued property such as
    # ENVIRONMENT, so the properties are set by a file CTest reads after the
    # discovered tests.
    set(properties_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_wine_properties.cmake)
    file(GENERATE OUTPUT ${properties_file} CONTENT
"if(${name}_wine_tests)
    set_tests_properties(\${${name}_wine_tests} PROPERTIES
        ENVIRONMENT \"${UNVEQ_WINE_ENVIRONMENT}\"
        FIXTURES_REQUIRED wine LABELS wine)
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties_file})
endfunction()

# unveq_wine_test(name command...): a plain CTest test run with the Wine
# environment, inside the Wine session.
function(unveq_wine_test name)
    if(NOT UNVEQ_WINDOWS_BUILD)
        return()
    endif()
    add_test(NAME wine.${name} COMMAND ${ARGN})
    set_tests_properties(wine.${name} PROPERTIES ENVIRONMENT "${UNVEQ_WINE_ENVIRONMENT}"
                         FIXTURES_REQUIRED wine LABELS wine)
endfunction()
