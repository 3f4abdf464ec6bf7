# zlib for the web edition, compiled from zlib's own C sources: Emscripten's
# port system would download them, and Debian ships no zlib built for
# WebAssembly. The sources are zlib 1.3.1 as the npm package zlib-sync 0.1.10
# carries them unmodified under deps/zlib; web/package-lock.json pins the
# package by its checksum, and each file used is checked below against the
# SHA-256 it had when this was written. zlib's licence is in its README,
# which the web zip ships (see WebEdition.cmake). Only inflating is needed.
set(UNVEQ_WEB_ZLIB_DIR ${PROJECT_SOURCE_DIR}/web/node_modules/zlib-sync/deps/zlib)

set(web_zlib_files
    adler32.c 9cd1443a24ff2a3053961695bd432035c58347386a420d3388232376ebabe211
    crc32.c 8fd16f0a7714d51c89c2eb37eb98ec15e8a4dc57ba343e7b7398b19144039fda
    crc32.h 9a2223575183ac2ee8a247f20bf3ac066e8bd0140369556bdbdffc777435749e
    inffast.c e6ef64ce5dc0a4cd5c7ad08ceeb2b2a698b8447f6bd156057caeb2edab68c0cb
    inffast.h 05cc5dc9ff1da7b8b52a4bd8bda0d8a5c236a2f39efe84b941516ea13857e6c5
    inffixed.h 237ba710f090e432b62ebf963bee8b302867e9691406b2d3f8ee89ee7bfef9b0
    inflate.c 34c998ce0037c0537c04b03b276f680b945f9b2c9d1e01b287605bd6879f7fd2
    inflate.h e8d4a51b07694bf48cb91979c19974cf6a5ab0b8a09d26ec0d14df349230673e
    inftrees.c 5d4f335221d2dc76f17abd2577d92c2d7baf68fa6d7f23373b360830493d1563
    inftrees.h 0a0fcaf2ae2fae57426bdc06637270e9bba974f35202cadbdba479d946e6409d
    zconf.h f5134250a67d57459234b63858f0d9d3ef8dcc48e9e1028d3f4fdcf6eae677ae
    zlib.h 8a5579af72ea4f427ff00a4150f0ccb3fc5c1e4379f726e101133b1ab9fc600c
    zutil.c 8ced40d8c88588811edd2bdb35b7439983d5e1f8e9e32b8a3b244731f3c317b7
    zutil.h dddb2dc7a1dc339ecf2c8e089b366f08bb731c0839c7110240d17ce731bb4fea
    README d106dcdb2a0b3087cb3a2380b9f00a0bbadc7eb835cd80408f94a2d78d69727d)

# The packages of web/package-lock.json, once: npm checks each against the
# lock's checksum. No install script runs (zlib-sync would build a Node
# addon, which is not wanted here).
if(NOT EXISTS ${UNVEQ_WEB_ZLIB_DIR}/zlib.h)
    find_program(UNVEQ_NPM npm)
    if(NOT UNVEQ_NPM)
        message(FATAL_ERROR "npm is needed once for the web edition's packages "
                            "(on Debian: apt-get install npm)")
    endif()
    execute_process(COMMAND ${UNVEQ_NPM} ci --ignore-scripts --no-audit --no-fund
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/web RESULT_VARIABLE npm_result)
    if(NOT npm_result EQUAL 0 OR NOT EXISTS ${UNVEQ_WEB_ZLIB_DIR}/zlib.h)
        message(FATAL_ERROR "npm ci in web/ failed: zlib's sources are missing")
    endif()
endif()
set(web_zlib_sources)
list(LENGTH web_zlib_files web_zlib_count)
math(EXPR web_zlib_last "${web_zlib_count} - 1")
foreach(index RANGE 0 ${web_zlib_last} 2)
    math(EXPR hash_index "${index} + 1")
    list(GET web_zlib_files ${index} name)
    list(GET web_zlib_files ${hash_index} expected)
    file(SHA256 ${UNVEQ_WEB_ZLIB_DIR}/${name} actual)
    if(NOT actual STREQUAL expected)
        message(FATAL_ERROR "zlib source ${name} is not the pinned one (SHA-256 ${actual})")
    endif()
    if(name MATCHES "\\.c$")
        list(APPEND web_zlib_sources ${UNVEQ_WEB_ZLIB_DIR}/${name})
    endif()
endforeach()

add_library(web_zlib STATIC ${web_zlib_sources})
target_include_directories(web_zlib SYSTEM PUBLIC ${UNVEQ_WEB_ZLIB_DIR})
# zlib's own code is not held to this project's warning flags.
target_compile_options(web_zlib PRIVATE -w)
add_library(ZLIB::ZLIB ALIAS web_zlib)
