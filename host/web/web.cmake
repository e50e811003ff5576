# The page: drift.js/drift.wasm from host/WebHost.cpp and the same demo, beside the page's
# own files (host/web/) and the song, all in the build folder, which is the site.
# The recorder is compiled against the subsets of zlib and ISA-L in subset/; no video.
target_sources(drift_host PRIVATE ${CMAKE_SOURCE_DIR}/host/web/subset/Subset.cpp
  ${CMAKE_SOURCE_DIR}/host/web/subset/IsalCrc.cpp ${CMAKE_SOURCE_DIR}/host/web/NoVideo.cpp)
target_include_directories(drift_host PRIVATE ${CMAKE_SOURCE_DIR}/host/web/subset)
target_link_libraries(drift_host PUBLIC drift_demo)

add_executable(drift ${CMAKE_SOURCE_DIR}/host/WebHost.cpp)
target_link_libraries(drift PRIVATE drift_host)
# ASYNCIFY lets the demo's waits return to the browser (WebHost.cpp); exceptions are
# emscripten's JavaScript ones, which ASYNCIFY can unwind through.
target_link_options(drift PRIVATE
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
  -sALLOW_MEMORY_GROWTH -sINITIAL_MEMORY=64MB
  -sMODULARIZE -sEXPORT_ES6 -sEXPORT_NAME=createDrift -sENVIRONMENT=web
  -sINVOKE_RUN=0 -sFORCE_FILESYSTEM
  -sEXPORTED_FUNCTIONS=_main,_malloc,_drift_key,_drift_present
  -sEXPORTED_RUNTIME_METHODS=callMain,FS,stringToUTF8,UTF8ToString)

file(GLOB WEB_PAGE CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/host/web/*.html
  ${CMAKE_SOURCE_DIR}/host/web/*.js ${CMAKE_SOURCE_DIR}/host/web/*.css)
add_custom_target(drift_page ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${WEB_PAGE} ${DRIFT_NATIVE_BUILD}/song_3.mm ${CMAKE_BINARY_DIR}
  DEPENDS ${WEB_PAGE} ${DRIFT_NATIVE_BUILD}/song_3.mm
  COMMENT "The page beside drift.js")
