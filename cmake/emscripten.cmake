# Toolchain of the web edition: WebAssembly through Debian's Emscripten
# (package emscripten). Used as
#
#   cmake -S . -B build-web --toolchain cmake/emscripten.cmake
#
# Emscripten's JavaScript optimiser runs on Node.js and needs the acorn
# parser, which Debian installs as a package of its own (node-acorn) into its
# Node module folder rather than next to Emscripten: every emcc call gets
# NODE_PATH set to that folder.
set(UNVEQ_EMSCRIPTEN_ROOT /usr/share/emscripten CACHE PATH "Where Emscripten is installed")
set(UNVEQ_NODE_MODULES /usr/share/nodejs CACHE PATH "Where Debian's Node.js modules are")

if(NOT EXISTS ${UNVEQ_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)
    message(FATAL_ERROR "Emscripten not found in ${UNVEQ_EMSCRIPTEN_ROOT} "
                        "(on Debian: apt-get install emscripten node-acorn)")
endif()
include(${UNVEQ_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)

set(ENV{NODE_PATH} ${UNVEQ_NODE_MODULES})
foreach(language C CXX)
    set(CMAKE_${language}_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${UNVEQ_NODE_MODULES})
    set(CMAKE_${language}_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${UNVEQ_NODE_MODULES})
endforeach()
