# SPDX-License-Identifier: MIT
# drift_assets: the built-in data generated from readable sources by drift_assetgen (the
# tables written out by hand live in data/ and are part of the demo library).
set(ASSETGEN_SOURCES Bitmaps.cpp Emit.cpp Ink.cpp Main.cpp Picture.cpp Shapes.cpp TexturePalette.cpp)
list(TRANSFORM ASSETGEN_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/assetgen/)
add_executable(drift_assetgen ${ASSETGEN_SOURCES} ${CMAKE_SOURCE_DIR}/pc/VgaFonts.cpp)
target_include_directories(drift_assetgen PRIVATE ${CMAKE_SOURCE_DIR})

set(ASSETS_OUT ${CMAKE_BINARY_DIR}/generated)
set(ASSETS_ART ${CMAKE_SOURCE_DIR}/data/art)
set(ASSETS_ART_FILES ${ASSETS_ART}/Silhouette.shape)
file(MAKE_DIRECTORY ${ASSETS_OUT})
add_custom_command(OUTPUT ${ASSETS_OUT}/TexturePalette.cpp
  COMMAND drift_assetgen palette ${ASSETS_OUT}/TexturePalette.cpp
  DEPENDS drift_assetgen
  COMMENT "Generating the texture palette")
add_custom_command(OUTPUT ${ASSETS_OUT}/Bitmaps.cpp
  COMMAND drift_assetgen bitmaps ${ASSETS_ART} ${ASSETS_OUT}/Bitmaps.cpp
  DEPENDS drift_assetgen ${ASSETS_ART_FILES}
  COMMENT "Generating the bitmaps")
add_custom_command(OUTPUT ${ASSETS_OUT}/Picture.cpp
  COMMAND drift_assetgen picture ${ASSETS_OUT}/Picture.cpp
  DEPENDS drift_assetgen
  COMMENT "Generating the picture")

add_library(drift_assets STATIC
  ${ASSETS_OUT}/TexturePalette.cpp
  ${ASSETS_OUT}/Bitmaps.cpp
  ${ASSETS_OUT}/Picture.cpp)
target_include_directories(drift_assets PUBLIC ${CMAKE_SOURCE_DIR})
