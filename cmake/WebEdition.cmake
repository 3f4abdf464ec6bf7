# The web edition: the tool compiled to WebAssembly and the page that drives
# it, as a folder of static files in web/ of the build tree, and that folder
# as unveq-VERSION-web.zip (target web_package):
#
#   cmake -S . -B build-web --toolchain cmake/emscripten.cmake
#   cmake --build build-web                      (the folder)
#   cmake --build build-web --target web_package (the zip)
#
# The module is built without threads (one worker, the walk itself) and
# with memory that grows from 16 MiB as the buffers of the run need it. It is
# embedded in the worker's script, and the worker is started from the text
# of that script, so the page also works when opened as a file, where a
# browser fetches nothing, not even a worker's script or a .wasm beside it.

# The command-line tool is not wanted here.
set_target_properties(unveq PROPERTIES EXCLUDE_FROM_ALL TRUE)

add_executable(unveq_web web/web_main.cpp)
target_link_libraries(unveq_web PRIVATE unveq_core)
set(web_exports _main _web_read_table _web_filter _web_save_start _web_save_until
    _web_whole_entry_limit _malloc _free)
string(REPLACE ";" "," web_exports "${web_exports}")
target_link_options(unveq_web PRIVATE
    -sMODULARIZE=1 -sEXPORT_NAME=createUnveq -sENVIRONMENT=worker
    -sINVOKE_RUN=0 -sEXIT_RUNTIME=0 -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=16MB
    -sTOTAL_STACK=1MB -sEXPORTED_FUNCTIONS=${web_exports}
    -sINCOMING_MODULE_JS_API=[instantiateWasm,print,printErr,stdin,stdout,stderr,unveqHost])
set_target_properties(unveq_web PROPERTIES OUTPUT_NAME unveq_core SUFFIX .js)

set(web_source_dir ${PROJECT_SOURCE_DIR}/web)
set(web_output_dir ${PROJECT_BINARY_DIR}/web)
set(web_page_files index.html page.js names.js sinks.js tree.js virtual_list.js explorer.js bc7.js previews.js zip_stream.js style.css worker.js
    service-worker.js manifest.webmanifest icon.svg)
set(web_page_sources)
foreach(file ${web_page_files})
    list(APPEND web_page_sources ${web_source_dir}/${file})
endforeach()
find_program(UNVEQ_NODE NAMES node nodejs REQUIRED)
add_custom_command(OUTPUT ${web_output_dir}/index.html ${web_output_dir}/unveq-worker.js
    COMMAND ${UNVEQ_NODE} ${web_source_dir}/tools/assemble.js
            --glue $<TARGET_FILE:unveq_web> --source ${web_source_dir}
            --output ${web_output_dir} --version ${PROJECT_VERSION}
            --license ${PROJECT_SOURCE_DIR}/LICENSE
            --zlib-readme ${UNVEQ_WEB_ZLIB_DIR}/README
    DEPENDS unveq_web ${web_page_sources} ${web_source_dir}/tools/assemble.js
    COMMENT "Assembling the page in ${web_output_dir}")
add_custom_target(web_page ALL DEPENDS ${web_output_dir}/index.html)

set(web_package_name unveq-${PROJECT_VERSION}-web)
add_custom_target(web_package
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${PROJECT_BINARY_DIR}/${web_package_name}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${web_output_dir}
            ${PROJECT_BINARY_DIR}/${web_package_name}
    COMMAND ${CMAKE_COMMAND} -E tar cf ${PROJECT_BINARY_DIR}/${web_package_name}.zip --format=zip
            ${web_package_name}
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    DEPENDS web_page
    COMMENT "Making ${web_package_name}.zip")
